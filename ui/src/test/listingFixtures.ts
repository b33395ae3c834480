// Small records for listing tests: catalogue rows, sources, a tab's state,
// and answers the test settles when it chooses.

import { SvelteMap } from 'svelte/reactivity';

import type { IndexedFile, LocalSource, Source } from '$lib/bridge';
import { defaultCriteria } from '$lib/filters/criteria';
import type { ListingTabState, ListingTabs } from '$lib/listing/listingTabs';
import type { PaneKey } from '$lib/listing/readGroups';

export function indexedFile(id: number, name: string, extra: Partial<IndexedFile> = {}): IndexedFile {
  const dot = name.lastIndexOf('.');
  return {
    id,
    sourceId: 1,
    name,
    extension: dot > 0 ? name.slice(dot + 1) : null,
    path: `/src/${name}`,
    size: 0,
    modifiedAt: 0,
    archiveId: null,
    archivePath: null,
    remoteId: null,
    mimeType: null,
    isBundle: false,
    ...extra,
  };
}

/** Rows `from`..`to - 1`, named by their index. */
export const rowsFrom = (from: number, to: number): IndexedFile[] =>
  Array.from({ length: to - from }, (_, i) => indexedFile(from + i + 1, `f${from + i}.txt`));

export function localSource(id: number, fileCount: number, path = `/data/s${id}`): LocalSource {
  return {
    type: 'local',
    id,
    name: `Source ${id}`,
    path,
    fileCount,
    lastSyncedAt: null,
    createdAt: 0,
    ignorePatterns: [],
    syncStatus: 'idle',
    lastIndexDurationMs: null,
  };
}

export function tabState(extra: Partial<ListingTabState> = {}): ListingTabState {
  return {
    location: { type: 'source', sourceId: 1 },
    viewMode: 'flat',
    sortColumn: 'name',
    sortDirection: 'asc',
    navigationPath: [],
    filters: defaultCriteria(),
    scrollPosition: 0,
    selection: new Set(),
    selectedDisplayIndex: -1,
    lastSelectedIndex: -1,
    fileWindow: new Map(),
    loadedRanges: [],
    archiveContents: new Map(),
    expandedArchives: new Set(),
    totalCount: 0,
    ...extra,
  };
}

/** An answer that settles when the test says so. */
export class Deferred<T> {
  readonly promise: Promise<T>;
  resolve!: (value: T) => void;
  reject!: (reason: unknown) => void;
  constructor() {
    this.promise = new Promise<T>((resolve, reject) => {
      this.resolve = resolve;
      this.reject = reject;
    });
  }
}

/** Lets every settled promise run its continuations. */
export const flush = () => new Promise((done) => setTimeout(done, 0));

/** Listing tabs kept in memory: "left" and "right" are the panes' active tabs. */
export function memoryListingTabs(): ListingTabs & {
  states: SvelteMap<string, ListingTabState>;
  sourceList: Source[];
} {
  const states = new SvelteMap<string, ListingTabState>();
  const host = {
    states,
    sourceList: [] as Source[],
    tabIdOf: (pane: PaneKey) =>
      states.has(pane === 'right' ? 'right' : 'left') ? (pane === 'right' ? 'right' : 'left') : null,
    stateOf: (id: string) => states.get(id) ?? null,
    update(id: string, patch: Partial<ListingTabState>) {
      const current = states.get(id);
      if (current) states.set(id, { ...current, ...patch });
    },
    activePane: () => 'left' as const,
    sources: () => host.sourceList,
  };
  return host;
}
