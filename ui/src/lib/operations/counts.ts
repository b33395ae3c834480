// The counted nouns of operation messages: "1 file", "2 files".

export const counted = (n: number, noun: string): string => `${n} ${noun}${n === 1 ? '' : 's'}`;

/** "{n} file[s] and {m} folder[s]", naming only the non-zero parts. */
export function filesAndFolders(files: number, folders: number): string {
  const parts: string[] = [];
  if (files > 0) parts.push(counted(files, 'file'));
  if (folders > 0) parts.push(counted(folders, 'folder'));
  return parts.join(' and ');
}
