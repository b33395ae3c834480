/** The name an inline rename sends: null for a blank or unchanged one. */
export function renameTarget(current: string, edited: string): string | null {
  const name = edited.trim();
  return name && name !== current ? name : null;
}

/** "{n} file" or "{n} files", with the locale's digit grouping. */
export function fileCountText(n: number): string {
  return `${n.toLocaleString()} ${n === 1 ? 'file' : 'files'}`;
}
