// Small texts of the label and tag lists.

/** "1 file" or "{n} files". */
export const fileCountText = (n: number): string => (n === 1 ? '1 file' : `${n} files`);

/**
 * The ids of labels whose trimmed, lower-cased name another label shares.
 * A name that is empty after trimming never counts.
 */
export function duplicateNameIds(labels: ReadonlyArray<{ id: number; name: string }>): Set<number> {
  const byName = new Map<string, number[]>();
  for (const label of labels) {
    const key = label.name.trim().toLowerCase();
    if (key) byName.set(key, [...(byName.get(key) ?? []), label.id]);
  }
  return new Set([...byName.values()].filter((ids) => ids.length > 1).flat());
}
