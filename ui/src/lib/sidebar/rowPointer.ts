// How the sidebar's rows take the pointer: a middle click opens the row in a
// new tab, a context click opens the row's menu, and a menu entry or hover
// button acts on its own, closing the menu and never selecting the row.

import { contextMenu } from '$lib/state/contextMenu.svelte';

export function onMiddleButton(open: () => void) {
  return (event: MouseEvent) => {
    if (event.button !== 1) return;
    event.preventDefault();
    open();
  };
}

export function onContextClick(menuId: () => string) {
  return (event: MouseEvent) => {
    event.preventDefault();
    contextMenu.open(menuId(), { x: event.clientX, y: event.clientY });
  };
}

export function rowAction(run: () => unknown) {
  return (event: MouseEvent) => {
    event.stopPropagation();
    contextMenu.close();
    void run();
  };
}
