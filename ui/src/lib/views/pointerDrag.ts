// The pointer-driven drag of a file view: a press on a draggable row, card or
// column row, a move
// of 5 px fixes what is dragged, a floating label follows the pointer, the
// folder or column under it is highlighted, and the release drops onto that folder of
// whichever pane it lies in: a move, or a copy with the copy key held (see
// dropOperation), the label saying which. Plain
// local files that leave the window go on as a system drag to other programs.

import { dropOntoFolder } from '$lib/operations/dropDispatch';
import { dropOperation, OPERATION_KEYS, type DropOperation } from '$lib/operations/dropOperation';
import { mayLeaveWindow, startDragOut } from '$lib/operations/dragOut';
import { hitAt, isFolderHit, itemUnder, resolveDropTarget } from '$lib/operations/dropTarget';
import type { TransferItem } from '$lib/operations/items';
import { reloadPane } from '$lib/operations/paneReload';
import { selectNewFiles } from '$lib/operations/newFiles';
import { dragState, dragTrace } from '$lib/state/dragState.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import type { PaneId } from '$lib/state/tabTypes';
import type { DisplayItem } from '$lib/views/displayItem';

export interface DragSource {
  paneId: PaneId | null;
  /** The item of the row or card a press landed on, or null. */
  pressedItem(target: Element): DisplayItem | null;
  /** The items a press on this row drags (the selection when the row is part of a larger one), or a refusal. */
  itemsFor(item: DisplayItem): TransferItem[] | string;
}

const THRESHOLD = 5;

/** The floating label's text: what a drop here would do, and to what. */
export function labelText(items: readonly TransferItem[], operation: DropOperation): string {
  const what = items.length === 1 ? items[0].name : `${items.length} items`;
  return `${operation === 'copy' ? 'Copy' : 'Move'} ${what}`;
}

function showOperation(element: HTMLDivElement, items: readonly TransferItem[], operation: DropOperation): void {
  dragState.setDropOperation(operation);
  if (element.dataset.operation === operation) return;
  element.dataset.operation = operation;
  element.textContent = labelText(items, operation);
}

function label(): HTMLDivElement {
  const element = document.createElement('div');
  element.className = 'drag-label';
  element.dataset.testid = 'drag-label';
  Object.assign(element.style, {
    position: 'fixed',
    zIndex: '9998',
    pointerEvents: 'none',
    padding: '2px 8px',
    borderRadius: '4px',
    fontSize: '0.8125rem',
    background: 'var(--color-primary)',
    color: 'var(--color-primary-foreground)',
  });
  document.body.appendChild(element);
  return element;
}

const draggable = (item: DisplayItem | null): boolean => {
  if (!item) return false;
  if (item.type === 'folder') return true;
  if (item.type === 'file' || item.type === 'archive' || item.type === 'bundle' || item.type === 'archived-file')
    return true;
  return false;
};

const outsideWindow = (e: PointerEvent) =>
  e.clientX < 0 || e.clientY < 0 || e.clientX > innerWidth || e.clientY > innerHeight;

function swallowNextClick(): void {
  const swallow = (event: Event) => {
    event.stopPropagation();
    event.preventDefault();
  };
  window.addEventListener('click', swallow, { capture: true, once: true });
  setTimeout(() => window.removeEventListener('click', swallow, true), 300);
}

function highlight(event: PointerEvent): void {
  const hit = hitAt(event.clientX, event.clientY);
  const row =
    document.elementFromPoint(event.clientX, event.clientY)?.closest('[role="row"], [role="gridcell"]') ?? null;
  const onFolder = isFolderHit(hit);
  dragState.highlightRow(onFolder ? row : null);
  dragState.setDropHighlight(
    !onFolder && hit.pane && hit.column ? { paneId: hit.pane, columnIndex: hit.column.index } : null,
  );
}

async function drop(event: PointerEvent, items: TransferItem[], from: PaneId | null): Promise<void> {
  const hit = hitAt(event.clientX, event.clientY);
  const folders = items.some((i) => i.kind === 'folder');
  const rowItem = itemUnder(hit);
  // A column is a folder of its own, so a drop onto one in the own pane counts.
  if (!hit.pane || (hit.pane === (from ?? 'left') && !folders && !isFolderHit(hit) && !hit.column))
    return dragTrace('pointer drop ignored');
  if (rowItem?.type === 'archive') return toasts.error('Cannot drop files into an archive');
  const resolved = resolveDropTarget(hit);
  if (resolved.type === 'scope-blocked') return dragState.showScopeBlocked();
  if (resolved.type === 'refused') return toasts.error(resolved.message);
  if (resolved.type === 'none') return dragTrace('pointer drop ignored');
  dragTrace('pointer drop destination', { ...resolved.target });
  const targetPane = hit.pane;
  await dropOntoFolder(items, resolved.target, resolved.source, dropOperation(event), {
    onNewFiles: (ids) => selectNewFiles(paneStore.getActiveTabIdForPane(targetPane), ids),
    reload: () => {
      reloadPane(targetPane, paneStore.getActiveTabIdForPane(targetPane));
      if (from && from !== targetPane) reloadPane(from, paneStore.getActiveTabIdForPane(from));
    },
  });
}

/** Starts watching a press on a row; the drag begins once the pointer has moved 5 px. */
export function pressRow(event: PointerEvent, source: DragSource): void {
  if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;
  if ((event.target as Element).closest('input, button')) return;
  const item = source.pressedItem(event.target as Element);
  if (!draggable(item)) return;
  const start = { x: event.clientX, y: event.clientY };
  let items: TransferItem[] | null = null;
  let floating: HTMLDivElement | null = null;
  let localOnly = false;

  const move = (e: PointerEvent) => {
    if (!items) {
      if (Math.hypot(e.clientX - start.x, e.clientY - start.y) < THRESHOLD) return;
      const chosen = source.itemsFor(item!);
      if (typeof chosen === 'string') {
        toasts.error(chosen);
        return finish();
      }
      if (chosen.length === 0) return finish();
      items = chosen;
      localOnly = mayLeaveWindow(chosen);
      dragState.startInternalDrag(chosen, source.paneId);
      dragState.setLinuxEligibleDrag(localOnly);
      floating = label();
    }
    if (localOnly && outsideWindow(e)) return handOff(e);
    showOperation(floating!, items, dropOperation(e));
    dragState.setDragCursorPosition({ x: e.clientX, y: e.clientY });
    floating!.style.left = `${e.clientX + 12}px`;
    floating!.style.top = `${e.clientY + 12}px`;
    highlight(e);
  };

  const up = (e: PointerEvent) => {
    const dragged = items;
    finish();
    if (!dragged) return;
    swallowNextClick();
    if (outsideWindow(e)) return dragState.cancelDrag();
    void drop(e, dragged, source.paneId).finally(() => dragState.completeDrag());
  };

  // The button is still held: the system drag carries the files on from here.
  const handOff = (e: PointerEvent) => {
    const dragged = items!;
    finish();
    dragState.cancelDrag();
    void startDragOut(dragged, dropOperation(e) === 'copy');
  };

  // A key pressed or let go while the pointer rests changes the operation too.
  const key = (e: KeyboardEvent) => {
    if (items && floating && OPERATION_KEYS.has(e.key)) showOperation(floating, items, dropOperation(e));
  };

  const cancel = () => {
    if (items) dragTrace('pointer drag cancelled without pointerup, clearing drag state');
    finish();
    dragState.cancelDrag();
  };

  function finish() {
    floating?.remove();
    floating = null;
    window.removeEventListener('pointermove', move, true);
    window.removeEventListener('pointerup', up, true);
    window.removeEventListener('pointercancel', cancel, true);
    window.removeEventListener('blur', cancel);
    window.removeEventListener('keydown', key, true);
    window.removeEventListener('keyup', key, true);
    dragState.highlightRow(null);
  }

  window.addEventListener('pointermove', move, true);
  window.addEventListener('pointerup', up, true);
  window.addEventListener('pointercancel', cancel, true);
  window.addEventListener('blur', cancel);
  window.addEventListener('keydown', key, true);
  window.addEventListener('keyup', key, true);
}
