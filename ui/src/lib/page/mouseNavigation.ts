// The back and forward buttons of the mouse move through the history of the
// pane under the pointer. The web view reports them as plain primary-button
// events, so on this desktop the window passes them on as their own event.

import { createListenerGroup } from '$lib/bridge';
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

function navigate(direction: 'back' | 'forward', target: EventTarget | null): void {
  const pane = paneUnder(target) ?? paneStore.activePaneId;
  void (direction === 'back' ? back(pane) : forward(pane));
}

export function handleMouseNavigation(event: MouseEvent): void {
  if (event.button !== BACK_BUTTON && event.button !== FORWARD_BUTTON) return;
  event.preventDefault();
  navigate(event.button === BACK_BUTTON ? 'back' : 'forward', event.target);
}

/** The buttons as the window reports them, at the pointer's position in the page. */
export const mouseNavigationListeners = createListenerGroup({
  'quillmoor://mouse-navigation': ({ payload }) =>
    navigate(payload.direction, document.elementFromPoint(payload.x, payload.y)),
});

/** The web view would otherwise act on the release of these buttons itself. */
export function suppressMouseNavigationDefault(event: MouseEvent): void {
  if (event.button === BACK_BUTTON || event.button === FORWARD_BUTTON) event.preventDefault();
}
