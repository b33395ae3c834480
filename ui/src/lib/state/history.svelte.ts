// Back and forward: snapshots of a pane taken before each navigation, the
// two stacks of the pane's active tab, and putting a snapshot back.

import type { HistorySnapshot } from './navigationTypes';
import { columnControllerFor, links } from './navigationLinks';
import { paneStore } from './panes.svelte';
import { scrollOffsetOf } from './scrollContainers';
import { tabStore } from './tabs.svelte';
import type { PaneId, TabLocation, TabState } from './tabTypes';

export const HISTORY_LIMIT = 50;
export const SELECTION_KEEP_LIMIT = 1000;

let restoring = false;

/** Whether a snapshot is being put back; nothing then records history. */
export const isRestoring = () => restoring;

/** Runs `work` with the restoring flag set, putting the previous value back after it. */
export async function withRestoring<T>(work: () => Promise<T> | T): Promise<T> {
  const previous = restoring;
  restoring = true;
  try {
    return await work();
  } finally {
    restoring = previous;
  }
}

const pendingRestores = new Map<string, HistorySnapshot>();

/** The snapshot a tab's view is to put its scroll and selection back from, once. */
export function takePendingRestore(tabId: string): HistorySnapshot | null {
  const snapshot = pendingRestores.get(tabId) ?? null;
  pendingRestores.delete(tabId);
  return snapshot;
}

export const paneOrActive = (pane?: PaneId): PaneId => pane ?? paneStore.activePaneId;

export function activeTabIdOf(pane: PaneId): string | null {
  const id = paneStore.getActiveTabIdForPane(pane);
  return id && tabStore.tabs.has(id) ? id : null;
}

function locationWithoutTab(): TabLocation {
  const scopeId = links.accessors.getScopeId();
  if (scopeId !== null) return { type: 'scope', scopeId };
  return { type: 'source', sourceId: links.accessors.getSourceId() ?? 0 };
}

function columnFields(pane: PaneId, state: TabState | null) {
  const controller = columnControllerFor(pane);
  if (controller?.isActive()) return controller.serializePath();
  return {
    columnPath: [...(state?.columnPath ?? [])],
    columnSelections: [...(state?.columnSelections ?? [])],
    columnFocusIndex: state?.columnFocusIndex ?? 0,
  };
}

/** The pane as it is now: copies, so later changes leave the snapshot alone. */
export function snapshotPane(pane: PaneId): HistorySnapshot {
  const id = activeTabIdOf(pane);
  const state = id ? tabStore.getTabState(id) : null;
  const location = state ? structuredClone(state.location) : locationWithoutTab();
  const selection = [...(state?.selection ?? [])];
  const truncated = selection.length > SELECTION_KEEP_LIMIT;
  const snapshot: HistorySnapshot = {
    location,
    navigationPath: structuredClone(state?.navigationPath ?? []),
    viewMode: state?.viewMode ?? 'flat',
    scrollPosition: scrollOffsetOf(pane),
    selection: truncated ? [] : selection,
    selectionTruncated: truncated,
    selectedDisplayIndex: state?.selectedDisplayIndex ?? -1,
    lastSelectedIndex: state?.lastSelectedIndex ?? -1,
    expandedArchives: [...(state?.expandedArchives ?? [])],
    ...columnFields(pane, state),
  };
  if (state && location.type === 'source') {
    const filters = structuredClone(state.filters);
    delete filters.pathPrefixes;
    snapshot.filters = filters;
  }
  return snapshot;
}

/** Records the pane's state on its back stack and forgets the forward stack. */
export function pushHistory(pane: PaneId): void {
  if (restoring) return;
  const id = activeTabIdOf(pane);
  if (!id) return;
  const snapshot = snapshotPane(pane);
  const back = [...tabStore.getTabState(id)!.backStack, snapshot].slice(-HISTORY_LIMIT);
  tabStore.updateTabState(id, { backStack: back, forwardStack: [] });
}

export const back = (pane?: PaneId) => travel(paneOrActive(pane), 'back');
export const forward = (pane?: PaneId) => travel(paneOrActive(pane), 'forward');

/** Moves one entry between the stacks and restores it; false with nothing to go to. */
async function travel(pane: PaneId, direction: 'back' | 'forward'): Promise<boolean> {
  const id = activeTabIdOf(pane);
  const state = id ? tabStore.getTabState(id) : null;
  if (!id || !state) return false;
  const from = direction === 'back' ? state.backStack : state.forwardStack;
  const to = direction === 'back' ? state.forwardStack : state.backStack;
  const target = from.at(-1);
  if (!target) return false;
  const current = snapshotPane(pane);
  const remaining = from.slice(0, -1);
  const grown = [...to, current];
  tabStore.updateTabState(
    id,
    direction === 'back'
      ? { backStack: remaining, forwardStack: grown }
      : { backStack: grown, forwardStack: remaining },
  );
  await restoreSnapshot(target, pane, pane === paneStore.activePaneId);
  return true;
}

/** Selects what the snapshot showed when it differs from what is selected now. */
function alignSelection(location: TabLocation): void {
  const { accessors } = links;
  if (location.type === 'scope') {
    if (location.scopeId === accessors.getScopeId()) return;
    accessors.setSourceId(null);
    accessors.setScopeId(location.scopeId);
  } else if (location.sourceId !== 0) {
    if (location.sourceId === accessors.getSourceId() && accessors.getScopeId() === null) return;
    accessors.setSourceId(location.sourceId);
  } else {
    accessors.setSourceId(null);
  }
}

/**
 * Puts a snapshot back into a pane. A full restore (the active pane) also
 * puts back location, filters and view mode; any other pane gets only its
 * path, column fields and expanded archives.
 */
export async function restoreSnapshot(target: HistorySnapshot, pane: PaneId, full: boolean): Promise<void> {
  await withRestoring(async () => {
    const handlers = links.handlers;
    if (full) {
      if (target.location.type === 'scope') await handlers?.activateScopeById(target.location.scopeId);
      alignSelection(target.location);
      if (target.location.type === 'source' && target.filters) handlers?.applyFilters(structuredClone(target.filters));
      handlers?.applyViewMode(target.viewMode);
    }
    const id = activeTabIdOf(pane);
    if (!id) return;
    tabStore.updateTabState(id, {
      navigationPath: structuredClone(target.navigationPath),
      columnPath: [...target.columnPath],
      columnSelections: [...target.columnSelections],
      columnFocusIndex: target.columnFocusIndex,
      expandedArchives: new Set(target.expandedArchives),
    });
    const controller = columnControllerFor(pane);
    if (controller && target.columnPath.length) {
      try {
        await controller.restorePath(target.columnPath, target.columnSelections, target.columnFocusIndex);
      } catch {
        // the column view then shows what it can
      }
    }
    pendingRestores.set(id, target);
  });
}
