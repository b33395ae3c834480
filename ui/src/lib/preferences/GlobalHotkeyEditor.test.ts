import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { capturedHotkey, hotkeyDisplay, NEEDS_MODIFIER } from '$lib/keyboard/globalHotkey';
import { settings } from '$lib/state/settings.svelte';

import { bridge } from '../../test/fakeBridge';

import GlobalHotkeyEditor from './GlobalHotkeyEditor.svelte';

const DEFAULT = { key: ' ', modifiers: ['ctrl', 'meta'] };
const combo = () => screen.getByTestId('global-hotkey-combo');

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  settings.globalHotkey.current = DEFAULT;
  settings.globalHotkeyGrabbable.current = null;
  bridge.answer('global_hotkey_available', true);
});

describe('the show-window hotkey form', () => {
  it.each([
    [DEFAULT, 'linux', 'Ctrl + Super + Space'],
    [DEFAULT, 'mac', 'Ctrl + Cmd + Space'],
    [DEFAULT, 'other', 'Ctrl + Win + Space'],
    [{ key: 'h', modifiers: ['meta', 'shift', 'alt', 'ctrl'] }, 'linux', 'Ctrl + Alt + Shift + Super + H'],
    [{ key: 'F5', modifiers: ['alt'] }, 'mac', 'Option + F5'],
    [{ key: 'k' } as never, 'linux', 'K'],
  ] as const)('%j on %s reads %s', (hotkey, platform, text) => {
    expect(hotkeyDisplay(hotkey as never, platform)).toBe(text);
  });

  it('records the physical modifiers held, and needs one', () => {
    const press = { key: 'h', shiftKey: true, ctrlKey: true, altKey: false, metaKey: true };
    expect(capturedHotkey(press)).toEqual({ hotkey: { key: 'h', modifiers: ['shift', 'ctrl', 'meta'] } });
    expect(capturedHotkey({ ...press, shiftKey: false, ctrlKey: false, metaKey: false })).toEqual({
      error: NEEDS_MODIFIER,
    });
  });
});

describe('GlobalHotkeyEditor', () => {
  it('shows the hotkey and the real default in the desktop’s words, and records a new one', async () => {
    const user = userEvent.setup();
    bridge.answer('set_global_hotkey', null);
    render(GlobalHotkeyEditor);
    expect(combo().textContent?.trim()).toBe('Ctrl + Super + Space');
    expect(screen.getByText('Works even when minimized. Default: Ctrl + Super + Space')).toBeTruthy();

    await user.click(combo());
    expect(screen.getByText('Press keys...')).toBeTruthy();
    await user.keyboard('h');
    expect(screen.getByTestId('global-hotkey-error').textContent).toBe(NEEDS_MODIFIER);
    expect(bridge.commands()).not.toContain('set_global_hotkey');

    await user.keyboard('{Control>}{Alt>}h{/Alt}{/Control}');
    expect(bridge.calls.find((c) => c.command === 'set_global_hotkey')?.args).toEqual({
      hotkey: { key: 'h', modifiers: ['ctrl', 'alt'] },
    });
    expect(combo().textContent?.trim()).toBe('Ctrl + Alt + H');
    expect(screen.queryByTestId('global-hotkey-error')).toBeNull();
  });

  it('keeps recording and the old hotkey when the desktop refuses the new one; Escape ends it', async () => {
    const user = userEvent.setup();
    bridge.fail(
      'set_global_hotkey',
      "Failed to register shortcut 'Ctrl+Alt+H': the key combination is taken by another program",
    );
    render(GlobalHotkeyEditor);
    await user.click(combo());
    await user.keyboard('{Control>}{Alt>}h{/Alt}{/Control}');
    expect(screen.getByTestId('global-hotkey-error').textContent).toBe(
      'Failed to register shortcut. It may be in use by another application.',
    );
    expect(screen.getByText('Press keys...')).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(combo().textContent?.trim()).toBe('Ctrl + Super + Space');
  });

  it('resets to the default the native side restored, and says when that fails', async () => {
    const user = userEvent.setup();
    settings.globalHotkey.current = { key: 'h', modifiers: ['ctrl', 'alt'] };
    bridge.answer('reset_global_hotkey', DEFAULT);
    render(GlobalHotkeyEditor);
    await user.click(screen.getByTestId('global-hotkey-reset'));
    expect(combo().textContent?.trim()).toBe('Ctrl + Super + Space');

    bridge.fail('reset_global_hotkey', 'Failed to register shortcut');
    await user.click(screen.getByTestId('global-hotkey-reset'));
    expect(screen.getByTestId('global-hotkey-error').textContent).toBe('Failed to reset shortcut');
  });

  it('says the hotkey cannot be grabbed in a session without an X11 display', async () => {
    bridge.answer('global_hotkey_available', false);
    render(GlobalHotkeyEditor);
    await vi.waitFor(() => expect(screen.getByTestId('global-hotkey-unavailable')).toBeTruthy());
    expect(screen.getByTestId('global-hotkey-unavailable').textContent).toMatch(/cannot be grabbed here/);
    expect((combo() as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId('global-hotkey-reset') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText(/Works even when minimized/)).toBeNull();
  });
});
