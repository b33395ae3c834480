// Where deleted items end up, by the kind of their source: local files go to
// the Trash, the drives keep them in their own bins for a time, and a share
// has no bin at all, so its deletions are final and must say so beforehand.

import { isCloudSource, isNetworkSource, sourceKindName, type Source } from '$lib/bridge';

export type DeletionFate =
  { kind: 'trash' } | { kind: 'permanent'; where: string } | { kind: 'dropbox' } | { kind: 'onedrive' };

/** The fate of items shown by that source (none: a local folder). */
export function deletionFateOf(source: Source | null): DeletionFate {
  if (!source) return { kind: 'trash' };
  if (isNetworkSource(source)) return { kind: 'permanent', where: sourceKindName(source) };
  if (isCloudSource(source)) return source.provider === 'onedrive' ? { kind: 'onedrive' } : { kind: 'dropbox' };
  return { kind: 'trash' };
}

/** What happens to the items, completing "This file will be …". */
function confirmationOutcome(fate: DeletionFate): string {
  switch (fate.kind) {
    case 'trash':
      return 'moved to the system trash.';
    case 'permanent':
      return `deleted permanently from the ${fate.where}. This cannot be undone.`;
    case 'dropbox':
      return 'deleted from Dropbox, which keeps deleted files for a time: they can be restored on dropbox.com.';
    case 'onedrive':
      return 'moved to the OneDrive recycle bin, which keeps them for a time.';
  }
}

export function deleteConfirmText(
  fileCount: number,
  folderCount: number,
  folderName: string | null,
  fate: DeletionFate,
): string {
  const outcome = confirmationOutcome(fate);
  if (folderCount === 1 && fileCount === 0 && folderName) return `This folder and all its contents will be ${outcome}`;
  if (folderCount > 0) return `These items, and everything inside the selected folders, will be ${outcome}`;
  if (fileCount === 1) return `This file will be ${outcome}`;
  return `These files will be ${outcome}`;
}

/** The toast's summary of what went: `counts` is "2 files" and the like, or the one folder. */
export function deletedSummary(counts: string | 'one folder', fate: DeletionFate): string {
  const folder = counts === 'one folder';
  switch (fate.kind) {
    case 'trash':
      return folder ? 'Folder moved to trash' : `Moved ${counts} to trash`;
    case 'permanent':
      return folder ? 'Folder deleted' : `Deleted ${counts}`;
    case 'dropbox':
      return folder ? 'Folder deleted from Dropbox' : `Deleted ${counts} from Dropbox`;
    case 'onedrive':
      return folder ? 'Folder moved to the OneDrive recycle bin' : `Moved ${counts} to the OneDrive recycle bin`;
  }
}
