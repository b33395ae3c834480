// The navigation path inside a tab's location and the operations that change
// it. Each takes an optional pane (the active pane without one) and acts on
// that pane's active tab; navigating records the pane's state first, so that
// back returns to it. The shared stores mirror the active pane's active tab
// for the header.

import { activeTabIdOf, paneOrActive, pushHistory } from './history.svelte';
import type { HistorySnapshot, PathSegment } from './navigationTypes';
import { links } from './navigationLinks';
import { tabStore } from './tabs.svelte';
import type { PaneId } from './tabTypes';
import { Computed } from './value.svelte';

const activeState = () => tabStore.getActiveTabState();
/** The name of the folder an entry returns to; null for a location's root. */
const destination = (entry: HistorySnapshot | undefined) => entry?.navigationPath.at(-1)?.name ?? null;

export const navigationPath = new Computed<PathSegment[]>(() => activeState()?.navigationPath ?? []);
export const backStack = new Computed<HistorySnapshot[]>(() => activeState()?.backStack ?? []);
export const forwardStack = new Computed<HistorySnapshot[]>(() => activeState()?.forwardStack ?? []);
export const canGoBack = new Computed(() => backStack.current.length > 0);
export const canGoForward = new Computed(() => forwardStack.current.length > 0);
export const backDestination = new Computed(() => destination(backStack.current.at(-1)));
export const forwardDestination = new Computed(() => destination(forwardStack.current.at(-1)));
export const canGoUp = new Computed(() => navigationPath.current.length > 0);

function pathOf(pane: PaneId): PathSegment[] | null {
  const id = activeTabIdOf(pane);
  return id ? tabStore.getTabState(id)!.navigationPath : null;
}

function setPath(pane: PaneId, path: PathSegment[]): void {
  const id = activeTabIdOf(pane);
  if (id) tabStore.updateTabState(id, { navigationPath: path });
}

function enter(segment: PathSegment, pane?: PaneId): void {
  const p = paneOrActive(pane);
  const path = pathOf(p);
  if (!path) return;
  pushHistory(p);
  setPath(p, [...path, segment]);
}

export const enterFolder = (path: string, name: string, pane?: PaneId) => enter({ type: 'folder', name, path }, pane);

export const enterSourceRoot = (sourceId: number, name: string, path: string, pane?: PaneId) =>
  enter({ type: 'source-root', sourceId, name, path }, pane);

export const enterCloudFolder = (
  path: string,
  name: string,
  cloudFolderId: string,
  cloudAccountId: string,
  pane?: PaneId,
) => enter({ type: 'cloud-folder', name, path, cloudFolderId, cloudAccountId }, pane);

export const enterArchive = (archiveId: number, path: string, name: string, pane?: PaneId) =>
  enter({ type: 'archive', archiveId, name, path, internalPath: '' }, pane);

export const enterArchiveFolder = (
  archiveId: number,
  archivePath: string,
  internalPath: string,
  name: string,
  pane?: PaneId,
) => enter({ type: 'archive-folder', archiveId, name, path: archivePath, internalPath }, pane);

export const enterBundle = (path: string, name: string, pane?: PaneId) => enter({ type: 'bundle', name, path }, pane);

export const enterBundleFolder = (bundlePath: string, subPath: string, name: string, pane?: PaneId) =>
  enter({ type: 'bundle-folder', name, path: bundlePath, bundleSubPath: subPath }, pane);

/** One level up; nothing at the root. */
export function goUp(pane?: PaneId): void {
  const p = paneOrActive(pane);
  const path = pathOf(p);
  if (!path?.length) return;
  pushHistory(p);
  setPath(p, path.slice(0, -1));
}

/** Keeps segments 0..index; only a shorter path is recorded. */
export function goToSegment(index: number, pane?: PaneId): void {
  const p = paneOrActive(pane);
  const path = pathOf(p);
  if (!path) return;
  const kept = path.slice(0, index + 1);
  if (kept.length < path.length) pushHistory(p);
  setPath(p, kept);
}

/** Empties the path; recorded unless nothing at all is shown yet. */
export function goToRoot(pane?: PaneId): void {
  const p = paneOrActive(pane);
  const id = activeTabIdOf(p);
  const state = id ? tabStore.getTabState(id) : null;
  const location = state?.location;
  const scopeId = location ? (location.type === 'scope' ? location.scopeId : null) : links.accessors.getScopeId();
  const sourceId = location ? (location.type === 'source' ? location.sourceId : null) : links.accessors.getSourceId();
  const showsSomething = scopeId !== null || (sourceId !== null && sourceId !== 0);
  if ((state?.navigationPath.length ?? 0) > 0 || showsSomething) pushHistory(p);
  setPath(p, []);
}

/** Records the pane's state without changing the path (the column view's own steps). */
export function recordState(pane?: PaneId): void {
  pushHistory(paneOrActive(pane));
}

export { back, forward } from './history.svelte';
