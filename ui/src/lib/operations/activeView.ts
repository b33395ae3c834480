// The file operations the page runs on the active view's selection: the
// keyboard, the Edit menu, the toolbar and the palette end here.

import { failureText, isCloudSource, isNetworkSource } from '$lib/bridge';
import { clearSelection } from '$lib/listing/tabSelection';
import { activeViewHandle, type FileViewHandle } from '$lib/page/viewHandles';
import { colorLabels } from '$lib/state/colorLabels.svelte';
import { refreshActivePane } from '$lib/state/listingRefresh.svelte';
import { selectedSource, sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { displayFileOf, type DisplayFile } from '$lib/views/displayItem';

import { deleteItems, folderSourceOf } from './deleteFlow';
import { folderRefOf } from './items';

/** The selected files, or the focused file when none is selected. */
export function selectedOrFocusedFiles(handle: FileViewHandle | null = activeViewHandle()): DisplayFile[] {
  if (!handle) return [];
  const selected = handle.getSelectedFiles();
  if (selected.length) return selected;
  const focused = displayFileOf(handle.getItemAtIndex(tabStore.getActiveTabState()?.selectedDisplayIndex ?? -1));
  return focused ? [focused] : [];
}

/** Deletes the active view's selection after the confirmation. */
export async function deleteActiveSelection(): Promise<void> {
  const handle = activeViewHandle();
  if (!handle) return;
  if (handle.hasArchiveContent()) return toasts.error('Cannot delete files from archives');
  const files = handle.getSelectedFiles();
  const shownFolders = handle.getSelectedFolders();
  const source = selectedSource.current;
  const folders = shownFolders.map((f) => folderRefOf(f, source?.id ?? 0, source ? isCloudSource(source) : null));
  const anchor = tabStore.getActiveTabState()?.selectedDisplayIndex ?? 0;
  const selectSuccessor = handle.captureDeleteSuccessor(
    { fileIds: files.map((f) => f.id), folderPaths: folders.map((f) => f.path) },
    anchor,
  );
  const remote = source && (isCloudSource(source) || isNetworkSource(source)) ? folderSourceOf(source) : null;
  await deleteItems({
    files: files.map((f) => ({ id: f.id, name: f.name })),
    folders,
    allSources: sources.current,
    shownBy: source,
    resolveFolderSource: () => remote,
    onRefresh: () => refreshActivePane({ source: 'user-action' }),
    onClearSelection: clearSelection,
    onSelectSuccessor: () => {
      clearSelection();
      selectSuccessor();
    },
  });
}

/**
 * The n-th colour label (from 1) on the selected or focused files: cleared
 * when every one of them carries it already, else given to all of them.
 */
export async function toggleColorLabel(n: number): Promise<void> {
  const handle = activeViewHandle();
  const fileIds = selectedOrFocusedFiles(handle)
    .filter((f) => f.archiveId === null)
    .map((f) => f.id);
  if (colorLabels.labels.current.length === 0) await colorLabels.loadLabels();
  const label = colorLabels.labels.current[n - 1];
  if (!label || fileIds.length === 0) return;
  try {
    const map = await colorLabels.getFileColorLabels(fileIds);
    if (colorLabels.isLabelOnAllSelected(map, fileIds, label.id)) await colorLabels.clearLabel(fileIds);
    else await colorLabels.assignLabel(fileIds, label.id);
    handle?.invalidateColorLabelCache(fileIds);
  } catch (failure) {
    toasts.error(failureText(failure));
  }
}
