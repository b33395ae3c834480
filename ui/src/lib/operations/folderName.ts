// The checks a new folder's name passes before it is created.

const FORBIDDEN = ['/', '\\', ':', '*', '?', '"', '<', '>', '|'];

/** What is wrong with the (trimmed) name, or null. */
export function folderNameError(name: string): string | null {
  if (name === '') return 'Folder name cannot be empty';
  if (name.length > 255) return 'Folder name cannot exceed 255 characters';
  if (name === '.' || name === '..') return 'Invalid folder name';
  const found = FORBIDDEN.find((c) => name.includes(c));
  return found ? `Folder name cannot contain '${found}'` : null;
}

/** The titles and texts of the delete confirmation. */
export function deleteConfirmTitle(
  fileCount: number,
  folderCount: number,
  folderName: string | null,
  fileName: string | null = null,
): string {
  if (folderCount === 1 && fileCount === 0 && folderName) return `Delete folder "${folderName}"?`;
  if (fileCount === 1 && folderCount === 0 && fileName) return `Delete "${fileName}"?`;
  const plural = (n: number, noun: string) => `${n} ${noun}${n === 1 ? '' : 's'}`;
  const parts = [
    folderCount > 0 ? plural(folderCount, 'folder') : '',
    fileCount > 0 ? plural(fileCount, 'file') : '',
  ].filter(Boolean);
  return `Delete ${parts.join(' and ')}?`;
}
