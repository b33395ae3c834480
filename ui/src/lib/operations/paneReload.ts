// Reloading a pane other than the active one after an operation changed
// what it shows: its paged listing, then every folder view.

import { loadFilesForPane, paneSource } from '$lib/listing/pager';
import { notifyFolderOperation } from '$lib/state/listingRefresh.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import type { PaneId } from '$lib/state/tabTypes';

export function reloadPane(pane: PaneId, tabId: string | null): void {
  const { sourceId, sourcePath } = paneSource(pane);
  if (sourceId === null) return;
  const filters = tabId ? tabStore.getTabState(tabId)?.filters : undefined;
  void loadFilesForPane(pane, sourceId, filters, sourcePath, { preserveExpansion: true }).then(notifyFolderOperation);
}
