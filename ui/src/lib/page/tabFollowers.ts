// What follows the active tab beyond the stores that read it directly: the
// source of the filters and the scroll offset of the file list.

import { followActiveTabFilters } from '$lib/filters/filters.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { scrollContainerFor, scrollOffsetOf } from '$lib/state/scrollContainers';
import { tabStore } from '$lib/state/tabs.svelte';
import type { TabState } from '$lib/state/tabTypes';

/**
 * The list's offset goes into the tab being left and comes back from the tab
 * being shown. A pane that becomes active keeps showing its tab where it is.
 */
function followScroll(): () => void {
  return tabStore.onTabSwitch((state: TabState | null, previousId: string | null) => {
    const previous = previousId ? tabStore.tabs.get(previousId) : undefined;
    const pane = paneStore.activePaneId;
    if (previous) tabStore.updateTabState(previous.id, { scrollPosition: scrollOffsetOf(previous.paneId) });
    if (!state || (previous && previous.paneId !== pane)) return;
    requestAnimationFrame(() => {
      const list = scrollContainerFor(pane);
      if (list) list.scrollTop = Math.min(state.scrollPosition, Math.max(0, list.scrollHeight - list.clientHeight));
    });
  });
}

/** Registers the followers in their order; the returned function removes them. */
export function startTabFollowers(): () => void {
  const stops = [followActiveTabFilters(), followScroll()];
  return () => stops.forEach((stop) => stop());
}
