// The texts of the name-conflict dialog and the cross-source confirmation.

import type { ConflictInfo } from '$lib/bridge';

/** The conflict dialog's own size form: bytes, then KB and MB with one decimal; no larger unit. */
export function conflictSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The local date and time of Unix seconds: "Mar 3, 2024, 09:05". */
export function conflictDate(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString(undefined, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

/** The text after the last "/". */
export const lastSegment = (path: string) => path.slice(path.lastIndexOf('/') + 1);

export type Explanation = { kind: 'self'; text: string } | { kind: 'folder' } | { kind: 'file'; text: string };

export function explanation(c: ConflictInfo): Explanation {
  if (!c.canReplace) {
    const kind = c.isFolder ? 'A folder' : 'A file';
    return {
      kind: 'self',
      text: `${kind} with this name is already at the destination, and it is the one you are copying — so there is nothing to replace. Keep both to make a copy alongside it.`,
    };
  }
  if (c.isFolder) return { kind: 'folder' };
  return { kind: 'file', text: 'A file with this name already exists in the destination.' };
}

/** "1 file" or "{n} files". */
export const fileCount = (n: number) => (n === 1 ? '1 file' : `${n} files`);

/** "2 files", "1 folder", "1 file and 2 folders". */
export function movedCount(files: number, folders: number): string {
  if (folders === 0) return fileCount(files);
  const folderText = folders === 1 ? '1 folder' : `${folders} folders`;
  return files === 0 ? folderText : `${fileCount(files)} and ${folderText}`;
}

/** The source part of the cross-source question. */
export function sourceLabel(names: readonly string[]): string {
  if (names.length > 1) return 'multiple sources';
  return names[0] ?? 'source';
}

/** What the move does, by where it goes; the originals always leave their source. */
export function crossSourceNote(destinationType: string): string {
  if (destinationType === 'local')
    return 'They will be placed in this folder on your computer and removed from where they are now.';
  if (destinationType === 'network') return 'They will be uploaded to the share and removed from where they are now.';
  return 'They will be uploaded to the cloud drive and removed from where they are now.';
}
