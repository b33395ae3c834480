// Opening, revealing and copying the path of the focused item.

import { failureText, invoke, type OpenFileOutcome, type Source } from '$lib/bridge';
import { toasts } from '$lib/state/toasts.svelte';
import { displayFileOf, filePathOf, type DisplayItem } from '$lib/views/displayItem';

/**
 * Whether the item lies on this computer, where a file manager can show it:
 * nothing of a share or a drive does (their files carry a remote id, their
 * folders live under the listing's "/cloud-source/{id}").
 */
export function isOnThisComputer(item: DisplayItem | null, shownBy: Source | null): boolean {
  if (!item || (shownBy && shownBy.type !== 'local')) return false;
  if (item.type === 'folder') return !item.cloudFolderId && !item.path.startsWith('/cloud-source/');
  const file = displayFileOf(item);
  return file !== null && file.remoteId === null;
}

/** The text shown for an outcome of "open_file"; null when it opened. */
export function openOutcomeText(outcome: OpenFileOutcome): string | null {
  switch (outcome.type) {
    case 'Success':
      return null;
    case 'FileNotFound':
      return 'File no longer exists';
    case 'NoHandler':
      return 'No application to open this file';
    case 'ArchiveNotFound':
      return 'Archive no longer exists';
    case 'ExtractionFailed':
      return `Extraction failed: ${outcome.error}`;
    case 'Error':
      return outcome.message || 'Failed to open file';
  }
}

/** Opens a file, a file inside an archive, or an archive with the system's application. */
export async function openFileItem(item: DisplayItem): Promise<void> {
  const file =
    item.type === 'file' || item.type === 'archived-file' ? item.file : item.type === 'archive' ? item.archive : null;
  if (!file) return;
  try {
    const outcome = await invoke('open_file', {
      path: file.path,
      archiveId: file.archiveId,
      archivePath: file.archivePath,
      remoteId: file.remoteId,
      sourceId: file.cloudSourceId,
    });
    const text = openOutcomeText(outcome);
    if (text) toasts.error(text);
  } catch (failure) {
    toasts.error(failureText(failure));
  }
}

export async function revealItem(item: DisplayItem | null, shownBy: Source | null = null): Promise<void> {
  const path = filePathOf(item);
  if (!path) return;
  if (!isOnThisComputer(item, shownBy))
    return toasts.info('Only files on this computer can be shown in the file manager');
  try {
    await invoke('reveal_in_file_manager', { path });
  } catch (failure) {
    toasts.error(`Failed to reveal file: ${failureText(failure)}`);
  }
}

/** Shows a folder or bundle in the file manager. */
export async function revealPath(path: string): Promise<void> {
  try {
    await invoke('reveal_in_file_manager', { path });
  } catch (failure) {
    toasts.error(failureText(failure));
  }
}

export async function copyItemPath(item: DisplayItem | null): Promise<void> {
  const path = filePathOf(item);
  if (!path) return;
  try {
    await invoke('plugin:clipboard-manager|write_text', { text: path });
    toasts.success('Path copied to clipboard');
  } catch (failure) {
    toasts.error(`Failed to copy path: ${failureText(failure)}`);
  }
}

/** Opens a cloud item's web page in the system browser. */
export async function openCloudItemInBrowser(item: {
  sourceId: number;
  remoteId: string;
  path: string;
}): Promise<void> {
  try {
    const url = await invoke('get_cloud_file_link', item);
    await invoke('plugin:opener|open_url', { url });
  } catch (failure) {
    toasts.error(failureText(failure) || 'Failed to open in browser');
  }
}

/** Puts a cloud item's web link on the system clipboard. */
export async function copyCloudItemLink(item: { sourceId: number; remoteId: string; path: string }): Promise<void> {
  try {
    const url = await invoke('get_cloud_file_link', item);
    await invoke('plugin:clipboard-manager|write_text', { text: url });
    toasts.success('Link copied to clipboard');
  } catch (failure) {
    toasts.error(failureText(failure) || 'Failed to copy link');
  }
}
