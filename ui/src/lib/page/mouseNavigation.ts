// The back and forward buttons of the mouse move through the history of the
// pane under the pointer.

import { back, forward } from '$lib/state/navigation.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import type { PaneId } from '$lib/state/tabTypes';

const BACK_BUTTON = 3;
const FORWARD_BUTTON = 4;

/** The pane of the nearest enclosing element that names one. */
export function paneUnder(target: EventTarget | null): PaneId | null {
  const element = target instanceof Element ? target.closest('[data-pane-id]') : null;
  const id = element?.getAttribute('data-pane-id');
  return id === 'left' || id === 'right' ? id : null;
}

export function handleMouseNavigation(event: MouseEvent): void {
  if (event.button !== BACK_BUTTON && event.button !== FORWARD_BUTTON) return;
  event.preventDefault();
  const pane = paneUnder(event.target) ?? paneStore.activePaneId;
  void (event.button === BACK_BUTTON ? back(pane) : forward(pane));
}

/** The web view would otherwise act on the release of these buttons itself. */
export function suppressMouseNavigationDefault(event: MouseEvent): void {
  if (event.button === BACK_BUTTON || event.button === FORWARD_BUTTON) event.preventDefault();
}
