// Files dragged over the window from another program: while they hover,
// every pane shows whether it takes them and the folder row under the
// pointer lights up; a drop copies them into the folder under the point
// (the import flow by the kind of its source). Files the page itself dragged
// out and brings back move (or copy) like an internal drop.

import { failureText, type Source, type WindowPoint } from '$lib/bridge';
import { dragState, dragTrace, type OsDragOut } from '$lib/state/dragState.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { selectedSourceId } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { confirmMoveBetweenSources } from './crossSource';
import { destinationFor } from './destinations';
import { hitAt, isFolderHit, resolveDropTarget, type PointHit } from './dropTarget';
import { transferFiles, transferredText } from './fileTransfer';
import { importFiles } from './importFiles';
import { selectNewFiles } from './newFiles';
import { reloadPane } from './paneReload';
import { withoutTrailingSlash } from './paths';
import { classifyWindowDrag } from './windowDragClass';
import { pagePoint, viewMetrics, type ViewMetrics } from './windowPoint';

export type WindowDragKind = 'enter' | 'over' | 'drop' | 'leave';

/** The last metrics read during this drag; the hover needs no round trip per move. */
let hoverMetrics: ViewMetrics | null = null;

function moment() {
  return {
    osDragOut: dragState.osDragOut,
    internalDragActive: dragState.isDragging && dragState.dragSource === 'internal' && !dragState.isInternalDragStale,
    gracePeriod: dragState.isInternalDragGracePeriod,
  };
}

function rowAt(point: WindowPoint): Element | null {
  return document.elementFromPoint(point.x, point.y)?.closest('[role="row"], [role="gridcell"]') ?? null;
}

/** The folder row, card or column the files would land in lights up, as in the page's own drags. */
function hover(position: WindowPoint): void {
  const metrics = hoverMetrics ?? { windowInnerHeight: null, innerWidth, innerHeight, devicePixelRatio };
  const point = pagePoint(position, metrics);
  dragState.setExternalDragHover(point);
  const hit = hitAt(point.x, point.y);
  const takes = resolveDropTarget(hit).type === 'folder';
  const onFolder = takes && isFolderHit(hit);
  dragState.highlightRow(onFolder ? rowAt(point) : null);
  dragState.setDropHighlight(
    takes && !onFolder && hit.pane && hit.column ? { paneId: hit.pane, columnIndex: hit.column.index } : null,
  );
}

interface Landing {
  hit: PointHit;
  tabId: string | null;
}

/** The point under the drop, its pane made the active one; null when a scope is shown there. */
async function land(position: WindowPoint): Promise<Landing | null> {
  const point = pagePoint(position, await viewMetrics());
  const hit = hitAt(point.x, point.y);
  if (paneStore.splitEnabled && hit.pane) paneStore.setActivePaneId(hit.pane);
  const tabId = tabStore.activeTabId;
  if (tabId && tabStore.getTabState(tabId)?.location.type === 'scope') {
    dragState.showScopeBlocked();
    return null;
  }
  return { hit, tabId };
}

async function importDrop(paths: string[], position: WindowPoint): Promise<void> {
  const landing = await land(position);
  if (!landing) return;
  if (selectedSourceId.current === null) return toasts.error('Select a source to drop files into');
  const resolved = resolveDropTarget(landing.hit);
  if (resolved.type === 'scope-blocked') return dragState.showScopeBlocked();
  if (resolved.type === 'none') return toasts.error('Cannot drop files here');
  if (resolved.type === 'refused') return toasts.error(resolved.message);
  const pane = landing.hit.pane ?? paneStore.activePaneId;
  await importFiles({
    source: resolved.source,
    sourcePaths: paths,
    folderPath: resolved.target.path,
    cloudFolderId: resolved.target.cloudFolderId,
    onNewFiles: (ids) => selectNewFiles(landing.tabId, ids),
    onRefresh: () => reloadPane(pane, landing.tabId),
  });
}

async function moveBack(
  record: OsDragOut,
  source: Source,
  path: string,
  cloudFolderId: string | null | undefined,
  landing: Landing,
) {
  const mode = record.copy ? 'copy' : 'move';
  const destination = destinationFor(source, path, cloudFolderId)!;
  try {
    // The files of a drag out are plain local files.
    if (
      mode === 'move' &&
      !(await confirmMoveBetweenSources({ files: record.paths.map((p) => ({ path: p })), folders: [] }, destination))
    )
      return;
    const reply = await transferFiles({ fileIds: record.fileIds, destination, mode, crossSourceConfirmed: true });
    if (reply?.type === 'error') return toasts.error(reply.message);
    if (reply && reply.type !== 'conflicts' && reply.filesProcessed > 0)
      toasts.success(transferredText(mode, reply.filesProcessed));
    if (reply && reply.type !== 'conflicts') selectNewFiles(landing.tabId, reply.newFileIds);
    reloadPane(landing.hit.pane ?? paneStore.activePaneId, landing.tabId);
  } catch (failure) {
    toasts.error(`Failed to ${mode} files: ${failureText(failure)}`);
  }
}

/** Files this page dragged out coming back: a move or copy unless they land where they started. */
async function ownDrop(record: OsDragOut, position: WindowPoint): Promise<void> {
  const landing = await land(position);
  if (!landing || selectedSourceId.current === null) return;
  const resolved = resolveDropTarget(landing.hit);
  if (resolved.type === 'scope-blocked') return dragState.showScopeBlocked();
  if (resolved.type === 'none') return toasts.error('Cannot move files here');
  if (resolved.type === 'refused') return toasts.error(resolved.message);
  if (withoutTrailingSlash(resolved.target.path) === withoutTrailingSlash(record.originDir))
    return dragTrace('own drop ignored: same folder');
  await moveBack(record, resolved.source, resolved.target.path, resolved.target.cloudFolderId, landing);
}

function drop(paths: string[], position: WindowPoint, own: OsDragOut | null): void {
  dragState.cancelDrag();
  hoverMetrics = null;
  if (own) {
    dragState.endOsDragOut();
    void ownDrop(own, position);
  } else if (paths.length > 0) void importDrop(paths, position);
}

/** One window drag event; `paths` is null for those that carry none. */
export function handleWindowDrag(kind: WindowDragKind, paths: string[] | null, position: WindowPoint | null): void {
  const own = dragState.osDragOut;
  const kindOf = classifyWindowDrag(paths, moment());
  if (kind === 'drop') dragTrace('native drop', { classification: kindOf, paths });
  if (kindOf === 'ignore') return;
  if (kindOf === 'own') {
    if (kind === 'drop' && position) drop([], position, own);
    return;
  }
  if (kind === 'enter') void viewMetrics().then((m) => (hoverMetrics = m));
  if ((kind === 'enter' || kind === 'over') && position) return hover(position);
  if (kind === 'leave') {
    hoverMetrics = null;
    return dragState.cancelDrag();
  }
  if (kind === 'drop' && position) drop(paths ?? [], position, null);
}
