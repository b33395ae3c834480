// The scrolling element of each pane's file list, registered by the view that
// owns it, so that history and tab switches can read and restore its offset.

import type { PaneId } from './tabTypes';

const containers = new Map<PaneId, HTMLElement>();

export function registerScrollContainer(pane: PaneId, element: HTMLElement): () => void {
  containers.set(pane, element);
  return () => {
    if (containers.get(pane) === element) containers.delete(pane);
  };
}

export function scrollContainerFor(pane: PaneId): HTMLElement | null {
  return containers.get(pane) ?? null;
}

/** The pane's scroll offset, 0 when it has no list. */
export function scrollOffsetOf(pane: PaneId): number {
  return containers.get(pane)?.scrollTop ?? 0;
}

const clampOffset = (el: HTMLElement, offset: number) =>
  Math.max(0, Math.min(offset, el.scrollHeight - el.clientHeight));

/** Sets the pane's scroll offset within what the list can scroll; nothing without a list. */
export function setScrollOffset(pane: PaneId, offset: number): void {
  const el = containers.get(pane);
  if (el) el.scrollTop = clampOffset(el, offset);
}
