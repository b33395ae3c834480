// The folder a drop at a point of the window goes to: a folder row or the
// ".." row under the point, a column of the column view, else the folder
// the pane shows.

import type { Source } from '$lib/bridge';
import { viewHandleFor, type ColumnViewStore } from '$lib/page/viewHandles';
import type { PathSegment } from '$lib/state/navigationTypes';
import { paneStore } from '$lib/state/panes.svelte';
import { findSource } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import type { PaneId } from '$lib/state/tabTypes';
import type { DisplayItem } from '$lib/views/displayItem';

import { rootPathOf } from './destinations';
import type { FolderTarget } from './dropDispatch';

export type ResolvedTarget =
  | { type: 'none' }
  | { type: 'scope-blocked' }
  | { type: 'refused'; message: string }
  | { type: 'folder'; target: FolderTarget; source: Source };

const NONE: ResolvedTarget = { type: 'none' };
const inPackage = (path: readonly PathSegment[]) =>
  path.some(
    (s) => s.type === 'bundle' || s.type === 'bundle-folder' || s.type === 'archive' || s.type === 'archive-folder',
  );

function rootOf(source: Source, kind: FolderTarget['kind']): ResolvedTarget {
  return {
    type: 'folder',
    source,
    target: {
      path: rootPathOf(source),
      sourceId: source.id,
      cloudFolderId: source.type === 'cloud' ? 'root' : null,
      kind,
    },
  };
}

function segmentTarget(segment: PathSegment, source: Source, kind: FolderTarget['kind']): ResolvedTarget {
  if (segment.type === 'folder')
    return { type: 'folder', source, target: { path: segment.path, sourceId: source.id, kind } };
  if (segment.type === 'cloud-folder')
    return {
      type: 'folder',
      source,
      target: { path: segment.path, sourceId: source.id, cloudFolderId: segment.cloudFolderId, kind },
    };
  if (segment.type === 'source-root') {
    const root = findSource(segment.sourceId);
    return root ? rootOf(root, kind) : NONE;
  }
  return NONE;
}

/** What lies under the point: its pane, the row or card of a list or grid, or a column and its row. */
export interface PointHit {
  pane: PaneId | null;
  rowIndex: number | null;
  column: { index: number; row: number | null } | null;
}

const indexOf = (element: Element | null | undefined, attribute: string): number | null =>
  element ? Number(element.getAttribute(attribute)) : null;

export function hitAt(x: number, y: number): PointHit {
  const element = document.elementFromPoint(x, y);
  const pane = (element?.closest('[data-pane-id]')?.getAttribute('data-pane-id') as PaneId | null) ?? null;
  const row = element?.closest('[role="row"][data-index], [role="gridcell"][data-index]');
  const column = indexOf(element?.closest('[data-column-index]'), 'data-column-index');
  return {
    pane: pane ?? (paneStore.splitEnabled ? null : 'left'),
    rowIndex: indexOf(row, 'data-index'),
    column:
      column === null
        ? null
        : { index: column, row: indexOf(element?.closest('[data-column-item][data-row-index]'), 'data-row-index') },
  };
}

const activeColumns = (pane: PaneId): ColumnViewStore | null => {
  const store = viewHandleFor(pane)?.getColumnViewStore() ?? null;
  return store?.isActive() ? store : null;
};

/** The item of the row, card or column row under the point, or null. */
export function itemUnder(hit: PointHit): DisplayItem | null {
  if (!hit.pane) return null;
  if (hit.column) {
    const rows = activeColumns(hit.pane)?.columnAt(hit.column.index)?.displayItems;
    return hit.column.row === null ? null : (rows?.[hit.column.row] ?? null);
  }
  return hit.rowIndex === null ? null : (viewHandleFor(hit.pane)?.getItemAtIndex(hit.rowIndex) ?? null);
}

/** A drop onto a column: the folder row under the point, else the column's own folder. */
function columnTarget(store: ColumnViewStore, at: { index: number; row: number | null }): ResolvedTarget {
  const column = store.columnAt(at.index);
  if (!column) return NONE;
  if (column.bundlePath) return { type: 'refused', message: "Can't move items into a package" };
  const item = at.row === null ? null : column.displayItems[at.row];
  if (item?.type === 'folder' && item.sourceId !== null) {
    const own = findSource(item.sourceId);
    return own ? rootOf(own, 'folder-row') : NONE;
  }
  const source = store.sourceId === null ? null : findSource(store.sourceId);
  if (!source) return NONE;
  if (item?.type === 'folder')
    return {
      type: 'folder',
      source,
      target: { path: item.path, sourceId: source.id, cloudFolderId: item.cloudFolderId ?? null, kind: 'folder-row' },
    };
  if (!column.folderPath) return NONE;
  return {
    type: 'folder',
    source,
    target: { path: column.folderPath, sourceId: source.id, cloudFolderId: column.cloudFolderId, kind: 'column' },
  };
}

export function resolveDropTarget(hit: PointHit): ResolvedTarget {
  if (!hit.pane) return NONE;
  const tabId = paneStore.getActiveTabIdForPane(hit.pane) ?? (paneStore.splitEnabled ? null : tabStore.activeTabId);
  const state = tabId ? tabStore.getTabState(tabId) : null;
  if (!state) return NONE;
  if (state.location.type === 'scope') return { type: 'scope-blocked' };
  const columns = activeColumns(hit.pane);
  if (columns && hit.column) return columnTarget(columns, hit.column);
  const source = findSource(state.location.sourceId);
  if (!source) return NONE;
  const nav = state.navigationPath;
  const item = hit.rowIndex === null ? null : viewHandleFor(hit.pane)?.getItemAtIndex(hit.rowIndex);
  if (item?.type === 'folder') {
    if (inPackage(nav)) return NONE;
    const own = item.sourceId !== null ? findSource(item.sourceId) : source;
    if (!own) return NONE;
    if (item.sourceId !== null) return rootOf(own, 'folder-row');
    return {
      type: 'folder',
      source: own,
      target: { path: item.path, sourceId: own.id, cloudFolderId: item.cloudFolderId ?? null, kind: 'folder-row' },
    };
  }
  if (item?.type === 'parent-directory') {
    if (nav.length === 0) return NONE;
    if (nav.length === 1) return rootOf(source, 'parent-row');
    return segmentTarget(nav[nav.length - 2], source, 'parent-row');
  }
  if (inPackage(nav)) return NONE;
  const last = nav.at(-1);
  return last ? segmentTarget(last, source, 'pane-background') : rootOf(source, 'pane-background');
}

/** Whether the row under the point is a folder row or the ".." row. */
export function isFolderHit(hit: PointHit): boolean {
  const type = itemUnder(hit)?.type;
  return type === 'folder' || type === 'parent-directory';
}
