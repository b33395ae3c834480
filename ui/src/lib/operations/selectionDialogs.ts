// The dialogs the page opens for the active view's selection: batch rename,
// the tag picker and the share sheet.

import { activeViewHandle } from '$lib/page/viewHandles';
import { operationDialogs } from '$lib/operations/operationDialogs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { selectedOrFocusedFiles } from './activeView';
import { shownSearchHit } from './paste';
import { shareHit, shareWithToast } from './share';

export function openBatchRenameForSelection(): void {
  const rows = activeViewHandle()?.getSelectedDisplayRows() ?? [];
  if (rows.length === 0) return;
  operationDialogs.openBatchRename(rows.map((r) => ({ id: r.id, name: r.name, modifiedAt: r.modifiedAt })));
}

/** The tag picker for the selected files, else the focused file, near the top middle of the window. */
export function openTagPickerForSelection(): void {
  const handle = activeViewHandle();
  const fileIds = selectedOrFocusedFiles(handle)
    .filter((f) => f.archiveId === null && f.id > 0)
    .map((f) => f.id);
  if (fileIds.length === 0) return;
  operationDialogs.openTagPicker({
    fileIds,
    x: Math.round(innerWidth / 2 - 128),
    y: Math.round(innerHeight / 3),
    onTagsChanged: (ids) => handle?.invalidateTagCache(ids),
  });
}

export async function shareActiveSelection(anchor?: { x: number; y: number }): Promise<void> {
  const hit = shownSearchHit();
  if (hit) return shareHit(hit, anchor);
  const rows = activeViewHandle()?.getSelectedDisplayRows() ?? [];
  if (rows.length === 0) return;
  if (rows.length > 1) return toasts.error('Select a single file to share');
  const [file] = rows;
  await shareWithToast({
    path: file.path,
    archiveId: file.archiveId,
    archivePath: file.archivePath,
    remoteId: file.remoteId,
    name: file.name,
    position: anchor,
  });
}
