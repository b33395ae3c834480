import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { modalOpen } from '$lib/state/modal.svelte';

import FrameHarness from '../../test/FrameHarness.svelte';

const frame = (overrides = {}) => ({ open: true, onClose: vi.fn(), ...overrides });

// A closed trap hands the focus back a moment later; let that happen before the next test.
afterEach(async () => {
  cleanup();
  await new Promise((done) => setTimeout(done, 0));
});

describe('the modal frame', () => {
  it('calls onClose of every open frame on Escape, and of none that is closed', async () => {
    const frames = [frame(), frame(), frame({ open: false })];
    render(FrameHarness, { frames });
    const escape = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    window.dispatchEvent(escape);
    expect(frames.map((f) => f.onClose.mock.calls.length)).toEqual([1, 1, 0]);
    expect(escape.defaultPrevented).toBe(true);
  });

  it('closes on a click on the dimmed layer, not on one inside the panel nor a drag out of it', async () => {
    const f = frame();
    render(FrameHarness, { frames: [f] });
    const pressAndClick = async (down: Element, up: Element) => {
      await fireEvent.mouseDown(down);
      await fireEvent.click(up);
    };
    await pressAndClick(screen.getByTestId('panel-0'), screen.getByTestId('panel-0'));
    await pressAndClick(screen.getByRole('button', { name: 'Save 0' }), screen.getByRole('button', { name: 'Save 0' }));
    // A selection dragged from the panel ends over the layer: the click lands on the layer.
    const layer = screen.getByTestId('panel-0').parentElement!;
    await pressAndClick(screen.getByTestId('panel-0'), layer);
    expect(f.onClose).not.toHaveBeenCalled();
    await pressAndClick(layer, layer);
    expect(f.onClose).toHaveBeenCalledOnce();
  });

  // The panel is the dialog, so a name given as an attribute (aria-label) names it too.
  it.each([
    ['its title', {}, 'Dialog 0'],
    ['an aria-label', { ariaLabelledBy: undefined, 'aria-label': 'Help' }, 'Help'],
  ])('is one modal dialog, the panel, named by %s', (_, overrides, name) => {
    render(FrameHarness, { frames: [frame({ maxWidth: 'xl', ...overrides })] });
    const dialog = screen.getByRole('dialog', { name });
    expect(screen.getAllByRole('dialog')).toEqual([dialog]);
    expect(dialog).toBe(screen.getByTestId('panel-0'));
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.getAttribute('tabindex')).toBe('-1');
    expect(dialog.classList.contains('xl')).toBe(true);
  });

  it.each([
    [true, true],
    [false, false],
  ])('created with open %s sets the modal-open flag to %s', (open, flag) => {
    render(FrameHarness, { frames: [frame({ open })] });
    expect(modalOpen.current).toBe(flag);
  });

  it('clears the flag when it goes away while open', () => {
    const view = render(FrameHarness, { frames: [frame()] });
    expect(modalOpen.current).toBe(true);
    view.unmount();
    expect(modalOpen.current).toBe(false);
  });

  // A settings tab mounts its own confirmation closed while the settings are open.
  it('keeps the flag while any frame is open, whatever closed frames come and go', () => {
    const open = render(FrameHarness, { frames: [frame()] });
    const closed = render(FrameHarness, { frames: [frame({ open: false })] });
    expect(modalOpen.current).toBe(true);
    closed.unmount();
    expect(modalOpen.current).toBe(true);
    open.unmount();
    expect(modalOpen.current).toBe(false);
  });
});

describe('the focus trap', () => {
  it('focuses the first control on opening and keeps Tab inside the panel', async () => {
    const user = userEvent.setup();
    render(FrameHarness, { frames: [frame()] });
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name 0' }));
    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Save 0' }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name 0' }));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Save 0' }));
  });

  it('moves no focus with skipAutoFocus', () => {
    render(FrameHarness, { frames: [frame({ skipAutoFocus: true })] });
    expect(document.activeElement).toBe(document.body);
  });

  it('without it, the dialog still takes the focus on opening and gives it back on closing', async () => {
    const view = render(FrameHarness, { frames: [frame({ open: false, useFocusTrap: false })] });
    const before = screen.getByRole('button', { name: 'Page button' });
    before.focus();
    await view.rerender({ frames: [frame({ useFocusTrap: false })] });
    expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'Dialog 0' }));
    await view.rerender({ frames: [frame({ open: false, useFocusTrap: false })] });
    expect(document.activeElement).toBe(before);
  });

  it('without it, Tab leaves the dialog', async () => {
    const user = userEvent.setup();
    render(FrameHarness, { frames: [frame({ useFocusTrap: false })] });
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
    screen.getByRole('button', { name: 'Save 0' }).focus();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'After' }));
  });
});
