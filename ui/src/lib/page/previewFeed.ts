// Keeps the preview pane in step with the active view's selection: nothing
// selected clears it, several selected rows show their summary, one file
// row is previewed. While content-search results are shown, the selected
// hit is previewed instead. The copies of remote files it made are deleted when the
// window is asked to close.

import { untrack } from 'svelte';

import { invoke, isCloudSource } from '$lib/bridge';
import { buildPreviewFileInfo, buildPreviewFileInfoFromSearchHit } from '$lib/preview/fileInfo';
import type { SearchResultRow } from '$lib/search/results';
import { paneStore } from '$lib/state/panes.svelte';
import { previewStore } from '$lib/preview/preview.svelte';
import { searchStore } from '$lib/search/search.svelte';
import { selectedSearchHit } from '$lib/search/searchSelection.svelte';
import { selectedSource } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';

import { activeViewHandle } from './viewHandles';

/** Whether the file area shows content-search results instead of a pane. */
const showsSearchResults = (): boolean =>
  !paneStore.splitEnabled && searchStore.isActive && searchStore.phase !== 'idle';

/** Feeds the preview store; run inside an effect so that it follows the selection. */
export function feedPreviewPane(): void {
  if (!paneStore.previewPaneVisible) return;
  if (showsSearchResults()) return previewSearchHit(selectedSearchHit.current);
  const selection = tabStore.getActiveTabState()?.selection;
  const handle = activeViewHandle();
  if (!handle || !selection || selection.size === 0) return untrack(() => previewStore.clearPreview());
  const rows = handle.getSelectedDisplayRows();
  if (selection.size > 1) return untrack(() => previewStore.setMultiSelection(rows));
  const source = selectedSource.current;
  const remote = source !== null && isCloudSource(source);
  untrack(() =>
    rows.length === 1 ? previewStore.setFile(buildPreviewFileInfo(rows[0], remote)) : previewStore.clearPreview(),
  );
}

/** The selected content-search hit, or nothing. */
function previewSearchHit(row: SearchResultRow | null): void {
  untrack(() =>
    row
      ? previewStore.setFile(buildPreviewFileInfoFromSearchHit({ ...row.hit, isCloud: row.isCloud }))
      : previewStore.clearPreview(),
  );
}

/** Deletes the remote copies the preview made; the page only logs what went wrong. */
export function cleanUpPreviewCopies(): void {
  try {
    const paths = previewStore.getCacheTempPaths();
    if (paths.length) void invoke('cleanup_preview_temp_files', { paths }).catch(() => {});
  } catch (failure) {
    console.error('Failed to clean up:', failure);
  }
}
