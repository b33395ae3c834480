// Files a copy, move or import created become the selection of the tab that
// received them, the first is scrolled into view, and all are highlighted
// for a moment.

import { highlightArrivals } from '$lib/views/rows/rowState.svelte';
import { setPendingReveal } from '$lib/listing/tabMarks';
import { tabStore } from '$lib/state/tabs.svelte';
import { fileKey } from '$lib/views/displayItem';

export function selectNewFiles(tabId: string | null, fileIds: readonly number[]): void {
  if (!tabId || fileIds.length === 0) return;
  tabStore.updateTabState(tabId, {
    selection: new Set(fileIds.map(fileKey)),
    selectedDisplayIndex: -1,
    lastSelectedIndex: -1,
  });
  setPendingReveal(tabId, fileIds[0]);
  highlightArrivals(tabId, fileIds);
}
