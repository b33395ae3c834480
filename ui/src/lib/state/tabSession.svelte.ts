// The tab session: the tabs and the pane layout written through the native
// session commands and read back at the next start. History, selection,
// scroll offsets and listings are not kept.

import { invoke, type FilterCriteria, type Scope, type TabSnapshot } from '$lib/bridge';
import { defaultCriteria, hasActiveFilters } from '$lib/filters/criteria';

import type { PathSegment } from './navigationTypes';
import { paneStore, type PaneStore } from './panes.svelte';
import { tabStore, type TabStore } from './tabs.svelte';
import type { PaneId, TabLocation, TabRecord } from './tabTypes';
import { watch } from './value.svelte';

const jsonOrNull = (list: readonly unknown[]) => (list.length ? JSON.stringify(list) : null);

function snapshotOf(tab: TabRecord, isActive: boolean): TabSnapshot {
  const { state } = tab;
  const location = state.location;
  return {
    id: tab.id,
    position: tab.position,
    location_type: location.type,
    location_id: location.type === 'source' ? location.sourceId : location.scopeId,
    folder_path: location.type === 'source' ? (location.folderPath ?? null) : null,
    view_mode: state.viewMode,
    sort_column: state.sortColumn,
    sort_direction: state.sortDirection,
    filter_criteria: hasActiveFilters(state.filters) ? JSON.stringify(state.filters) : null,
    navigation_path: jsonOrNull(state.navigationPath),
    is_active: isActive,
    pane_id: tab.paneId,
    column_path: jsonOrNull(state.columnPath),
    column_selections: jsonOrNull(state.columnSelections),
    column_focus_index: state.columnPath.length ? state.columnFocusIndex : null,
  };
}

/** One snapshot per tab; the active tab (or, without one, the first) is marked. */
export function tabSnapshots(store: TabStore = tabStore): TabSnapshot[] {
  const tabs = store.tabsArray;
  const activeId = store.activeTabId ?? [...tabs].sort((a, b) => a.position - b.position)[0]?.id;
  return tabs.map((tab) => snapshotOf(tab, tab.id === activeId));
}

export async function saveTabSession(store: TabStore = tabStore): Promise<void> {
  try {
    await invoke('save_tab_session', { tabs: tabSnapshots(store) });
  } catch (failure) {
    console.error('Failed to save tab session:', failure);
  }
}

/** A stored JSON text, or `fallback` when it is absent or unreadable. */
function parsed<T>(text: string | null | undefined, fallback: T): T {
  if (!text) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

function locationOf(s: TabSnapshot): TabLocation {
  if (s.location_type === 'scope') return { type: 'scope', scopeId: s.location_id };
  return s.folder_path
    ? { type: 'source', sourceId: s.location_id, folderPath: s.folder_path }
    : { type: 'source', sourceId: s.location_id };
}

/**
 * A restored tab starts with the default view and sort (from `defaultTabState`),
 * as a freshly opened one does. A scope's tab shows the scope as saved, its
 * own view and filters: coming back is no change to the scope.
 */
function recordOf(s: TabSnapshot, store: TabStore, scopeOf: ScopeOf): TabRecord {
  const location = locationOf(s);
  const state = store.defaultTabState(location);
  const scope = location.type === 'scope' ? scopeOf(location.scopeId) : null;
  state.filters = scope
    ? ($state.snapshot(scope.filters) as FilterCriteria)
    : parsed<FilterCriteria>(s.filter_criteria, defaultCriteria());
  if (scope) state.viewMode = scope.view;
  state.navigationPath = parsed<PathSegment[]>(s.navigation_path, []);
  state.columnPath = parsed<unknown[]>(s.column_path, []);
  state.columnSelections = parsed<unknown[]>(s.column_selections, []);
  state.columnFocusIndex = s.column_focus_index ?? 0;
  const paneId: PaneId = s.pane_id === 'right' ? 'right' : 'left';
  return { id: s.id, state, position: s.position, paneId };
}

const inPane = (records: TabRecord[], pane: PaneId) =>
  records.filter((r) => r.paneId === pane).sort((a, b) => a.position - b.position);

/** Positions 0..n−1 within each pane, in stored order. */
function renumbered(records: TabRecord[]): TabRecord[] {
  return (['left', 'right'] as const).flatMap((pane) =>
    inPane(records, pane).map((r, position) => ({ ...r, position })),
  );
}

/** All tabs in the single pane: the left pane's first, then the right pane's. */
function intoOnePane(records: TabRecord[]): TabRecord[] {
  return [...inPane(records, 'left'), ...inPane(records, 'right')].map((r, position) => ({
    ...r,
    paneId: 'left',
    position,
  }));
}

/** Whether a restored tab's source or scope still exists. */
export type LocationExists = (location: TabLocation) => boolean;

/** The saved scope of that id, or null when it is not known. */
export type ScopeOf = (scopeId: number) => Pick<Scope, 'view' | 'filters'> | null;

/**
 * Replaces the tabs by the stored session, leaving out tabs whose source or
 * scope is gone. The pane layout is read first (`paneStore.load`); a split
 * whose second pane comes back empty is closed. Answers whether any tab was
 * restored; with none the tabs stay as they were.
 */
export async function loadTabSession(
  exists: LocationExists = () => true,
  scopeOf: ScopeOf = () => null,
  store: TabStore = tabStore,
  panes: PaneStore = paneStore,
): Promise<boolean> {
  let stored: TabSnapshot[];
  try {
    stored = await invoke('load_tab_session');
  } catch (failure) {
    console.error('Failed to load tab session:', failure);
    return false;
  }
  stored = (stored ?? []).filter((s) => exists(locationOf(s)));
  if (!stored.length) return false;
  let records = renumbered(stored.map((s) => recordOf(s, store, scopeOf)));
  const bothPanes = records.some((r) => r.paneId === 'left') && records.some((r) => r.paneId === 'right');
  if (!panes.splitEnabled || !bothPanes) {
    records = intoOnePane(records);
    panes.splitEnabled = false;
  }
  store.clearAll();
  store.insertRecords(records);
  const markedId = stored.find((s) => s.is_active)?.id;
  const active = records.find((r) => r.id === markedId) ?? [...records].sort((a, b) => a.position - b.position)[0];
  for (const pane of ['left', 'right'] as const) {
    const chosen = active.paneId === pane ? active : store.getTabsForPane(pane)[0];
    panes.setActiveTabIdForPane(pane, chosen?.id ?? null);
  }
  panes.activePaneId = active.paneId;
  store.announceActiveTab(null);
  return store.hasInitialized();
}

const SAVE_DELAY_MS = 500;

/**
 * Saves the tabs and the pane layout 500 ms after they last changed, until
 * the returned function is called. An empty tab set is never written: it
 * says nothing a later start could use. `flush` writes a pending change now.
 */
export function startSessionAutosave(store: TabStore = tabStore, panes: PaneStore = paneStore) {
  let lastSaved = '';
  let pending: string | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const write = async () => {
    timer = null;
    if (pending === null) return;
    const text = pending;
    pending = null;
    lastSaved = text;
    await saveTabSession(store);
    await panes.save();
  };
  const stopWatching = watch(() => {
    if (!store.hasInitialized()) return;
    const text = JSON.stringify({ tabs: tabSnapshots(store), panes: panes.snapshot() });
    if (text === lastSaved) return;
    pending = text;
    if (timer) clearTimeout(timer);
    timer = setTimeout(write, SAVE_DELAY_MS);
  });
  return {
    /** Counts the current state as saved (right after a restore). */
    markSaved() {
      lastSaved = JSON.stringify({ tabs: tabSnapshots(store), panes: panes.snapshot() });
      pending = null;
    },
    async flush() {
      if (timer) clearTimeout(timer);
      await write();
    },
    stop() {
      stopWatching();
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}
