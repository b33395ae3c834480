// The one drag of the window: what is dragged and from where, the folder
// under the pointer, the highlights, the Alt key and the pointer, and the
// short grace period after an internal drop during which the window's own
// drop events are ignored.

import type { TransferItem } from '$lib/operations/items';

export interface DropTarget {
  type: 'folder' | 'cloud-folder';
  path: string;
  name: string;
  isCloud: boolean;
  cloudFolderId?: string | null;
  cloudAccountId?: string | null;
  cloudProvider?: string | null;
  sourceId: number;
}

export interface DropHighlight {
  paneId: string;
  columnIndex: number;
}

export interface OsDragOut {
  fileIds: number[];
  paths: string[];
  originDir: string;
  startedAt: number;
  copy: boolean;
  /** How the system drag ended, once it has; the record stays to match the files if they come back. */
  ended?: 'dropped' | 'cancelled';
}

declare global {
  interface Window {
    __quillmoorOsDragOut?: OsDragOut | null;
  }
}

export const GRACE_MS = 300;
export const STALE_MS = 30000;

class DragState {
  isDragging = $state(false);
  dragSource = $state<'internal' | 'external' | null>(null);
  draggedItems = $state<TransferItem[]>([]);
  dropTarget = $state<DropTarget | null>(null);
  isValidDropTarget = $state(false);
  dropHighlight = $state<DropHighlight | null>(null);
  externalDragHovering = $state(false);
  externalDragPosition = $state<{ x: number; y: number } | null>(null);
  showScopeBlockedDialog = $state(false);
  internalDropCompleted = $state(false);
  dragSourcePaneId = $state<string | null>(null);
  linuxEligibleDragInProgress = $state(false);
  /** What a drop would do now, from the keys held (see dropOperation). */
  dropOperation = $state<'copy' | 'move'>('move');
  dragCursorPosition = $state<{ x: number; y: number } | null>(null);
  #startedAt = 0;
  #completedAt = 0;
  /** The element that carries the row highlight. */
  #highlighted: Element | null = null;

  get isInternalDragGracePeriod(): boolean {
    return Date.now() - this.#completedAt < GRACE_MS;
  }

  get isInternalDragStale(): boolean {
    return this.dragSource === 'internal' && Date.now() - this.#startedAt > STALE_MS;
  }

  get osDragOut(): OsDragOut | null {
    const record = typeof window === 'undefined' ? null : (window.__quillmoorOsDragOut ?? null);
    return record && Date.now() - record.startedAt <= STALE_MS ? record : null;
  }

  startInternalDrag(items: TransferItem[], paneId: string | null): void {
    this.isDragging = true;
    this.dragSource = 'internal';
    this.draggedItems = items;
    this.dragSourcePaneId = paneId;
    this.dropTarget = null;
    this.isValidDropTarget = false;
    this.externalDragHovering = false;
    this.externalDragPosition = null;
    this.#startedAt = Date.now();
  }

  setExternalDragHover(position: { x: number; y: number } | null): void {
    if (!position) {
      this.externalDragHovering = false;
      this.externalDragPosition = null;
      return;
    }
    this.externalDragHovering = true;
    this.externalDragPosition = position;
    this.dragSource = 'external';
    this.isDragging = true;
  }

  setDropTarget(target: DropTarget | null, valid = true): void {
    this.dropTarget = target;
    this.isValidDropTarget = target !== null && valid;
  }

  clearDropTarget(): void {
    this.setDropTarget(null, false);
  }

  setDropHighlight(value: DropHighlight | null): void {
    if (value?.paneId === this.dropHighlight?.paneId && value?.columnIndex === this.dropHighlight?.columnIndex) return;
    this.dropHighlight = value;
  }

  /** At most one element carries the row highlight; setting it elsewhere moves it. */
  highlightRow(element: Element | null): void {
    if (this.#highlighted === element) return;
    this.#highlighted?.removeAttribute('data-drop-highlight');
    this.#highlighted = element;
    element?.setAttribute('data-drop-highlight', 'true');
  }

  showScopeBlocked(): void {
    this.showScopeBlockedDialog = true;
  }

  hideScopeBlocked(): void {
    this.showScopeBlockedDialog = false;
  }

  markInternalDropCompleted(): void {
    this.internalDropCompleted = true;
  }

  startOsDragOut(fileIds: number[], paths: string[], originDir: string, copy: boolean): void {
    if (paths.length === 0) return;
    window.__quillmoorOsDragOut = { fileIds, paths, originDir, startedAt: Date.now(), copy };
  }

  endOsDragOut(): void {
    window.__quillmoorOsDragOut = null;
  }

  setLinuxEligibleDrag(value: boolean): void {
    this.linuxEligibleDragInProgress = value;
  }

  setDropOperation(value: 'copy' | 'move'): void {
    this.dropOperation = value;
  }

  setDragCursorPosition(position: { x: number; y: number } | null): void {
    this.dragCursorPosition = position;
  }

  cancelDrag(): void {
    this.#reset();
  }

  completeDrag(): void {
    if (this.dragSource === 'internal') this.#completedAt = Date.now();
    this.#reset();
  }

  #reset(): void {
    this.isDragging = false;
    this.dragSource = null;
    this.draggedItems = [];
    this.dropTarget = null;
    this.isValidDropTarget = false;
    this.dropHighlight = null;
    this.externalDragHovering = false;
    this.externalDragPosition = null;
    this.internalDropCompleted = false;
    this.dragSourcePaneId = null;
    this.linuxEligibleDragInProgress = false;
    this.dropOperation = 'move';
    this.dragCursorPosition = null;
    this.highlightRow(null);
  }
}

export const dragState = new DragState();

/** Writes a drag decision to the console while the drag trace is switched on. */
export function dragTrace(message: string, data: Record<string, unknown> = {}): void {
  let on = false;
  try {
    on = localStorage.getItem('quillmoorDragTrace') === '1';
  } catch {
    on = false;
  }
  if (on) console.log(`[drag] ${message}`, data);
}
