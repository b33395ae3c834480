// The folder a drop at a point of the window goes to: a folder row or the
// ".." row under the point, else the folder the pane shows.

import type { Source } from '$lib/bridge';
import { viewHandleFor } from '$lib/page/viewHandles';
import type { PathSegment } from '$lib/state/navigationTypes';
import { paneStore } from '$lib/state/panes.svelte';
import { findSource } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import type { PaneId } from '$lib/state/tabTypes';

import { rootPathOf } from './destinations';
import type { FolderTarget } from './dropDispatch';

export type ResolvedTarget = { type: 'none' } | { type: 'scope-blocked' } | { type: 'folder'; target: FolderTarget; source: Source };

const NONE: ResolvedTarget = { type: 'none' };
const inPackage = (path: readonly PathSegment[]) => path.some((s) => s.type === 'bundle' || s.type === 'bundle-folder' || s.type === 'archive' || s.type === 'archive-folder');

function rootOf(source: Source, kind: FolderTarget['kind']): ResolvedTarget {
  return { type: 'folder', source, target: { path: rootPathOf(source), sourceId: source.id, cloudFolderId: source.type === 'cloud' ? 'root' : null, kind } };
}

function segmentTarget(segment: PathSegment, source: Source, kind: FolderTarget['kind']): ResolvedTarget {
  if (segment.type === 'folder') return { type: 'folder', source, target: { path: segment.path, sourceId: source.id, kind } };
  if (segment.type === 'cloud-folder')
    return { type: 'folder', source, target: { path: segment.path, sourceId: source.id, cloudFolderId: segment.cloudFolderId, kind } };
  if (segment.type === 'source-root') {
    const root = findSource(segment.sourceId);
    return root ? rootOf(root, kind) : NONE;
  }
  return NONE;
}

/** The row under the point: its pane, its index and whether it is the ".." row. */
export interface PointHit {
  pane: PaneId | null;
  rowIndex: number | null;
}

export function hitAt(x: number, y: number): PointHit {
  const element = document.elementFromPoint(x, y);
  const pane = (element?.closest('[data-pane-id]')?.getAttribute('data-pane-id') as PaneId | null) ?? null;
  const row = element?.closest('[role="row"][data-index]');
  return { pane: pane ?? (paneStore.splitEnabled ? null : 'left'), rowIndex: row ? Number(row.getAttribute('data-index')) : null };
}

export function resolveDropTarget(hit: PointHit): ResolvedTarget {
  if (!hit.pane) return NONE;
  const tabId = paneStore.getActiveTabIdForPane(hit.pane) ?? (paneStore.splitEnabled ? null : tabStore.activeTabId);
  const state = tabId ? tabStore.getTabState(tabId) : null;
  if (!state) return NONE;
  if (state.location.type === 'scope') return { type: 'scope-blocked' };
  const source = findSource(state.location.sourceId);
  if (!source) return NONE;
  const nav = state.navigationPath;
  const item = hit.rowIndex === null ? null : viewHandleFor(hit.pane)?.getItemAtIndex(hit.rowIndex);
  if (item?.type === 'folder') {
    if (inPackage(nav)) return NONE;
    const own = item.sourceId !== null ? findSource(item.sourceId) : source;
    if (!own) return NONE;
    if (item.sourceId !== null) return rootOf(own, 'folder-row');
    return { type: 'folder', source: own, target: { path: item.path, sourceId: own.id, cloudFolderId: item.cloudFolderId ?? null, kind: 'folder-row' } };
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
  if (!hit.pane || hit.rowIndex === null) return false;
  const type = viewHandleFor(hit.pane)?.getItemAtIndex(hit.rowIndex)?.type;
  return type === 'folder' || type === 'parent-directory';
}
