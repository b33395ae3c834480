// What the listing code needs of tabs and sources: the active tab of a pane,
// its state, a way to change it, and the sources. The tab store provides it;
// tests provide a small one of their own.

import { SvelteMap } from 'svelte/reactivity';

import type { FilterCriteria, IndexedFile, SortColumn, SortDirection, Source, ViewMode } from '$lib/bridge';

import type { PaneKey } from './readGroups';

export type ListingLocation = { type: 'source'; sourceId: number; folderPath?: string } | { type: 'scope'; scopeId: number };

/** A range of listing rows; `end` is exclusive. */
export interface IndexRange {
  start: number;
  end: number;
}

/** One step of a tab's navigation path, as far as the listings read it. */
export interface NavigationEntry {
  type: string;
  name: string;
  path: string;
  sourceId?: number;
  archiveId?: number;
  internalPath?: string;
  bundleSubPath?: string;
  cloudFolderId?: string;
  cloudAccountId?: string;
}

/** The fields of a tab's state that listings read and write. */
export interface ListingTabState {
  location: ListingLocation;
  viewMode: ViewMode;
  sortColumn: SortColumn;
  sortDirection: SortDirection;
  navigationPath: readonly NavigationEntry[];
  filters: FilterCriteria;
  scrollPosition: number;
  selection: ReadonlySet<string>;
  selectedDisplayIndex: number;
  lastSelectedIndex: number;
  fileWindow: ReadonlyMap<number, IndexedFile>;
  loadedRanges: IndexRange[];
  archiveContents: ReadonlyMap<string, IndexedFile[]>;
  expandedArchives: ReadonlySet<string>;
  totalCount: number;
}

export interface ListingTabs {
  /** The active tab of a pane; for a view bound to no pane, the active tab. */
  tabIdOf(pane: PaneKey): string | null;
  stateOf(tabId: string): ListingTabState | null;
  update(tabId: string, patch: Partial<ListingTabState>): void;
  activePane(): 'left' | 'right';
  sources(): readonly Source[];
}

/** Tabs kept in memory, for views shown outside the main page and for tests. */
export function memoryListingTabs(): ListingTabs & { states: Map<string, ListingTabState>; sourceList: Source[] } {
  const states = new SvelteMap<string, ListingTabState>();
  const host = {
    states,
    sourceList: [] as Source[],
    tabIdOf: (pane: PaneKey) => (pane === 'right' ? (states.has('right') ? 'right' : null) : states.has('left') ? 'left' : null),
    stateOf: (id: string) => states.get(id) ?? null,
    update(id: string, patch: Partial<ListingTabState>) {
      const current = states.get(id);
      if (current) states.set(id, { ...current, ...patch });
    },
    activePane: () => 'left' as const,
    sources: () => host.sourceList
  };
  return host;
}

let tabs: ListingTabs = memoryListingTabs();

export const listingTabs = (): ListingTabs => tabs;

/** Sets where the listings find their tabs. */
export function setListingTabs(next: ListingTabs): void {
  tabs = next;
}

export const findSource = (id: number | null | undefined): Source | null =>
  id === null || id === undefined ? null : (tabs.sources().find((s) => s.id === id) ?? null);
