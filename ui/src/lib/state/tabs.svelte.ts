// The tabs of both panes. Each tab remembers one location with everything
// needed to show it again; the active tab is the active tab of the active
// pane. Records are replaced on every change, so anything shown from the map
// follows additions, removals and updates.
//
// Positions count within a pane (0..n−1 among that pane's tabs), so the two
// tab bars of a split view each have their own order and moving a tab never
// crosses into the other pane.

import { SvelteMap } from 'svelte/reactivity';

import { defaultCriteria } from '$lib/filters/criteria';

import { paneStore, type PaneStore } from './panes.svelte';
import { settings } from './settings.svelte';
import { sameLocation, type PaneId, type TabError, type TabLocation, type TabRecord, type TabState } from './tabTypes';

/** Called with (state of the newly active tab or null, id of the previously active tab or null). */
export type TabSwitchListener = (state: TabState | null, previousTabId: string | null) => void;

export interface CreateTabOptions {
  location?: TabLocation;
  makeActive?: boolean;
  paneId?: PaneId;
}

export const NO_LOCATION_ERROR = 'Cannot create tab: no location provided and no active tab to clone';

/** A random UUID; the fallback serves pages that the browser does not count as secure. */
export function newTabId(): string {
  if (typeof crypto.randomUUID === 'function') {
    try {
      return crypto.randomUUID();
    } catch {
      // not a secure context
    }
  }
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const byPosition = (a: TabRecord, b: TabRecord) => a.position - b.position;
const paneOrder = (pane: PaneId) => (pane === 'left' ? 0 : 1);

/** Listing, selection and scroll start afresh; everything else a new tab takes over. */
function stateForNewTabAtSameLocation(active: TabState, location: TabLocation): TabState {
  return {
    ...active,
    location,
    navigationPath: [...active.navigationPath],
    backStack: [...active.backStack],
    forwardStack: [...active.forwardStack],
    filters: structuredClone(active.filters),
    fileWindow: new Map(active.fileWindow),
    loadedRanges: [...active.loadedRanges],
    archiveContents: new Map(active.archiveContents),
    expandedArchives: new Set(active.expandedArchives),
    columnPath: [...active.columnPath],
    columnSelections: [...active.columnSelections],
    scrollPosition: 0,
    selection: new Set(),
    selectedDisplayIndex: -1,
    lastSelectedIndex: -1,
    error: null,
  };
}

export class TabStore {
  readonly #tabs = new SvelteMap<string, TabRecord>();
  readonly #panes: PaneStore;
  readonly #listeners: TabSwitchListener[] = [];

  constructor(panes: PaneStore) {
    this.#panes = panes;
    // A change of the active pane changes the active tab: everything that
    // follows the active tab takes the new pane's own view, filters and path.
    panes.onActivePaneChange((_next, previous) =>
      this.#notify(this.getActiveTabState(), panes.getActiveTabIdForPane(previous)),
    );
  }

  // Reading

  get tabs(): ReadonlyMap<string, TabRecord> {
    return this.#tabs;
  }

  get activeTabId(): string | null {
    return this.#panes.getCurrentActiveTabId();
  }

  get activeTab(): TabRecord | null {
    const id = this.activeTabId;
    return (id && this.#tabs.get(id)) || null;
  }

  /** Every tab: the left pane's in order, then the right pane's. */
  get tabsArray(): TabRecord[] {
    return [...this.#tabs.values()].sort((a, b) => paneOrder(a.paneId) - paneOrder(b.paneId) || byPosition(a, b));
  }

  get tabCount(): number {
    return this.#tabs.size;
  }

  getTabState(id: string): TabState | null {
    return this.#tabs.get(id)?.state ?? null;
  }

  getActiveTabState(): TabState | null {
    return this.activeTab?.state ?? null;
  }

  getActiveLocation(): TabLocation | null {
    return this.activeTab?.state.location ?? null;
  }

  getTabsForPane(pane: PaneId): TabRecord[] {
    return [...this.#tabs.values()].filter((t) => t.paneId === pane).sort(byPosition);
  }

  /** The preferred tab when it is in that pane, else the pane's first tab, else null. */
  getActiveTabForPane(pane: PaneId, preferredId: string | null): TabRecord | null {
    const preferred = preferredId ? this.#tabs.get(preferredId) : undefined;
    if (preferred?.paneId === pane) return preferred;
    return this.getTabsForPane(pane)[0] ?? null;
  }

  getTabCountForPane(pane: PaneId): number {
    return this.getTabsForPane(pane).length;
  }

  hasInitialized(): boolean {
    return this.#tabs.size > 0;
  }

  // Creating, closing, switching

  defaultTabState(location: TabLocation): TabState {
    return {
      location,
      viewMode: settings.defaultSourceView.current,
      sortColumn: settings.defaultSortColumn.current,
      sortDirection: settings.defaultSortDirection.current,
      navigationPath: [],
      backStack: [],
      forwardStack: [],
      scrollPosition: 0,
      selection: new Set(),
      expandedArchives: new Set(),
      selectedDisplayIndex: -1,
      lastSelectedIndex: -1,
      filters: defaultCriteria(),
      fileWindow: new Map(),
      loadedRanges: [],
      archiveContents: new Map(),
      totalCount: 0,
      error: null,
      columnPath: [],
      columnSelections: [],
      columnFocusIndex: 0,
    };
  }

  /** A new tab at the end of its pane; without a location, at a copy of the active one. */
  createTab({ location, makeActive = true, paneId = 'left' }: CreateTabOptions = {}): string {
    const at = location ?? this.getActiveLocation();
    if (!at) throw new Error(NO_LOCATION_ERROR);
    const active = this.getActiveTabState();
    const state =
      active && sameLocation(at, active.location)
        ? stateForNewTabAtSameLocation(active, structuredClone(at))
        : this.defaultTabState(structuredClone(at));
    const id = newTabId();
    this.#tabs.set(id, { id, state, position: this.getTabCountForPane(paneId), paneId });
    if (makeActive) this.#activate(paneId, id);
    return id;
  }

  /** Refused for the last tab and for unknown ids. */
  closeTab(id: string): boolean {
    const closing = this.#tabs.get(id);
    if (!closing || this.#tabs.size <= 1) return false;
    const pane = closing.paneId;
    const wasActive = this.#panes.getActiveTabIdForPane(pane) === id;
    const index = this.getTabsForPane(pane).findIndex((t) => t.id === id);
    this.#tabs.delete(id);
    this.#renumber(pane);
    if (wasActive) {
      const rest = this.getTabsForPane(pane);
      const next = rest.length ? rest[index > 0 ? index - 1 : 0] : null;
      this.#panes.setActiveTabIdForPane(pane, next?.id ?? null);
      if (pane === this.#panes.activePaneId) this.#notify(next?.state ?? null, id);
    }
    return true;
  }

  /** Makes the tab its pane's active tab; the active pane does not change. */
  switchToTab(id: string): void {
    const tab = this.#tabs.get(id);
    if (!tab || id === this.activeTabId) return;
    this.#activate(tab.paneId, id);
  }

  #activate(pane: PaneId, id: string) {
    const previous = this.activeTabId;
    this.#panes.setActiveTabIdForPane(pane, id);
    // Only a change in the active pane changes what the shared stores show.
    if (pane === this.#panes.activePaneId) this.#notify(this.#tabs.get(id)!.state, previous);
  }

  /** When no tab exists yet: the first tab, at `location`, in the left pane. */
  initializeDefaultTab(location: TabLocation): void {
    if (this.#tabs.size === 0) this.createTab({ location, paneId: 'left' });
  }

  // Changing a tab

  updateTabState(id: string, partial: Partial<TabState>): void {
    const tab = this.#tabs.get(id);
    if (tab) this.#tabs.set(id, { ...tab, state: { ...tab.state, ...partial } });
  }

  updateActiveTabState(partial: Partial<TabState>): void {
    const id = this.activeTabId;
    if (id) this.updateTabState(id, partial);
  }

  // Order and panes

  /** Numbers the listed tabs by their index in the list. */
  reorderTabs(ordered: readonly TabRecord[]): void {
    ordered.forEach((listed, index) => {
      const tab = this.#tabs.get(listed.id);
      if (tab && tab.position !== index) this.#tabs.set(tab.id, { ...tab, position: index });
    });
  }

  /** Swaps the tab with its neighbour in its own pane; nothing at either end. */
  moveTab(id: string, direction: 'left' | 'right'): void {
    const tab = this.#tabs.get(id);
    if (!tab) return;
    const row = this.getTabsForPane(tab.paneId);
    const index = row.findIndex((t) => t.id === id);
    const neighbour = row[direction === 'left' ? index - 1 : index + 1];
    if (!neighbour) return;
    this.#tabs.set(tab.id, { ...tab, position: neighbour.position });
    this.#tabs.set(neighbour.id, { ...neighbour, position: tab.position });
  }

  /** Moves a tab to the end of another pane. */
  setTabPaneId(id: string, pane: PaneId): void {
    const tab = this.#tabs.get(id);
    if (!tab || tab.paneId === pane) return;
    this.#tabs.set(id, { ...tab, paneId: pane, position: this.getTabCountForPane(pane) });
    this.#renumber(tab.paneId);
  }

  /** Every tab into one pane: that pane's tabs first, then the other's, each in order. */
  assignAllTabsToPane(pane: PaneId): void {
    const ordered = [...this.getTabsForPane(pane), ...this.getTabsForPane(pane === 'left' ? 'right' : 'left')];
    ordered.forEach((tab, position) => this.#tabs.set(tab.id, { ...tab, paneId: pane, position }));
  }

  clearAllPaneAssignments(): void {
    this.assignAllTabsToPane('left');
  }

  removeTabsForPane(pane: PaneId): void {
    for (const tab of this.getTabsForPane(pane)) this.#tabs.delete(tab.id);
  }

  #renumber(pane: PaneId) {
    this.getTabsForPane(pane).forEach((tab, position) => {
      if (tab.position !== position) this.#tabs.set(tab.id, { ...tab, position });
    });
  }

  // Errors

  setSourceUnavailable(sourceId: number, message: string): void {
    this.#markTabs((l) => l.type === 'source' && l.sourceId === sourceId, { type: 'source_unavailable', message });
  }

  setScopeDeleted(scopeId: number, message: string): void {
    this.#markTabs((l) => l.type === 'scope' && l.scopeId === scopeId, { type: 'scope_deleted', message });
  }

  #markTabs(at: (location: TabLocation) => boolean, error: TabError) {
    for (const tab of [...this.#tabs.values()])
      if (at(tab.state.location)) this.updateTabState(tab.id, { error: { ...error } });
  }

  /** The tab starts afresh at `location`, keeping its view mode, sort and filters. */
  clearTabError(id: string, location: TabLocation): void {
    this.updateTabState(id, {
      location,
      error: null,
      navigationPath: [],
      backStack: [],
      forwardStack: [],
      selection: new Set(),
      expandedArchives: new Set(),
      fileWindow: new Map(),
      loadedRanges: [],
      archiveContents: new Map(),
      scrollPosition: 0,
      totalCount: 0,
    });
  }

  // Listeners

  onTabSwitch(listener: TabSwitchListener): () => void {
    this.#listeners.push(listener);
    return () => {
      const index = this.#listeners.indexOf(listener);
      if (index >= 0) this.#listeners.splice(index, 1);
    };
  }

  #notify(state: TabState | null, previousTabId: string | null) {
    for (const listener of [...this.#listeners]) {
      try {
        listener(state, previousTabId);
      } catch (error) {
        console.error('Tab switch callback error:', error);
      }
    }
  }

  /** Tells the listeners about the active tab as it is now (after a session restore). */
  announceActiveTab(previousTabId: string | null = null): void {
    this.#notify(this.getActiveTabState(), previousTabId);
  }

  // Whole sets, for the session restore

  /** Drops every tab and both panes' active tabs. */
  clearAll(): void {
    this.#tabs.clear();
    this.#panes.setActiveTabIdForPane('left', null);
    this.#panes.setActiveTabIdForPane('right', null);
  }

  /** Puts restored records in place as they are. */
  insertRecords(records: readonly TabRecord[]): void {
    for (const record of records) this.#tabs.set(record.id, record);
  }

  deleteTab(id: string): void {
    const tab = this.#tabs.get(id);
    if (!tab) return;
    this.#tabs.delete(id);
    this.#renumber(tab.paneId);
  }
}

export const tabStore = new TabStore(paneStore);
