// What the listing code needs of tabs and sources: the active tab of a pane,
// its state, a way to change it, and the sources. The tab store provides it;
// tests put a small one of their own in its place.

import type { Source } from '$lib/bridge';
import { paneStore } from '$lib/state/panes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import type { TabState } from '$lib/state/tabTypes';

import type { PaneKey } from './readGroups';

/** The fields of a tab's state that listings read and write. */
export type ListingTabState = Pick<
  TabState,
  | 'location'
  | 'viewMode'
  | 'sortColumn'
  | 'sortDirection'
  | 'navigationPath'
  | 'filters'
  | 'scrollPosition'
  | 'selection'
  | 'selectedDisplayIndex'
  | 'lastSelectedIndex'
  | 'fileWindow'
  | 'loadedRanges'
  | 'archiveContents'
  | 'expandedArchives'
  | 'totalCount'
>;

export type { IndexRange } from '$lib/state/tabTypes';

export interface ListingTabs {
  /** The active tab of a pane; for a view bound to no pane, the active tab. */
  tabIdOf(pane: PaneKey): string | null;
  stateOf(tabId: string): ListingTabState | null;
  update(tabId: string, patch: Partial<ListingTabState>): void;
  activePane(): 'left' | 'right';
  sources(): readonly Source[];
}

const tabStoreTabs: ListingTabs = {
  tabIdOf: (pane) => (pane === '__global__' ? tabStore.activeTabId : paneStore.getActiveTabIdForPane(pane)),
  stateOf: (id) => tabStore.getTabState(id),
  update: (id, patch) => tabStore.updateTabState(id, patch),
  activePane: () => paneStore.activePaneId,
  sources: () => sources.current,
};

let tabs: ListingTabs = tabStoreTabs;

export const listingTabs = (): ListingTabs => tabs;

/** Puts other tabs in place of the tab store's; null puts the tab store's back. */
export function setListingTabs(next: ListingTabs | null): void {
  tabs = next ?? tabStoreTabs;
}

export const findSource = (id: number | null | undefined): Source | null =>
  id === null || id === undefined ? null : (tabs.sources().find((s) => s.id === id) ?? null);
