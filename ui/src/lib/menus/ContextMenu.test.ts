import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

import ContextMenu from './ContextMenu.svelte';

afterEach(cleanup);

describe("a row's open menu and the keyboard", () => {
  it('runs the entries its shortcuts name and keeps those keys from the page; other keys pass', async () => {
    const [onOpen, onReveal, onExpand, onClose, page] = [vi.fn(), vi.fn(), vi.fn(), vi.fn(), vi.fn()];
    window.addEventListener('keydown', page);
    render(ContextMenu, {
      show: true,
      x: 10,
      y: 10,
      onClose,
      menuClass: 'file-context-menu',
      itemType: 'file',
      actions: { onOpen, onReveal },
      // An entry the menu lacks is not run by its key.
      keyActions: { openSelected: 'onOpen', revealSelected: 'onReveal', expandSelected: 'onExpand' },
    });
    await fireEvent.keyDown(document.body, { key: 'Enter' });
    await fireEvent.keyDown(document.body, { key: 'r', ctrlKey: true, shiftKey: true });
    expect([onOpen.mock.calls.length, onReveal.mock.calls.length, onClose.mock.calls.length]).toEqual([1, 1, 2]);
    expect(page).not.toHaveBeenCalled();
    // Enter typed into a field of the menu (a new label's name) is the field's.
    const field = document.body.appendChild(document.createElement('input'));
    await fireEvent.keyDown(field, { key: 'Enter' });
    expect(onOpen).toHaveBeenCalledOnce();
    field.remove();
    await fireEvent.keyDown(document.body, { key: 'ArrowRight' });
    expect(onExpand).not.toHaveBeenCalled();
    expect(page).toHaveBeenCalledTimes(2);
    window.removeEventListener('keydown', page);
  });
});
