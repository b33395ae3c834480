import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { modalOpen } from '$lib/state/modal.svelte';

import { bridge } from '../../test/fakeBridge';

import PreferencesDialog from './PreferencesDialog.svelte';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge.answer('global_hotkey_available', true);
});
afterEach(() => cleanup());

// The Labels tab holds a confirmation of its own, mounted closed: the page's
// shortcuts (Delete, the arrows) must stay off behind the open settings.
it.each(['general', 'appearance', 'keyboard', 'labels'] as const)(
  'keeps the shortcuts off on the %s tab, and on again once closed',
  async (tab) => {
    const view = render(PreferencesDialog, { open: true, initialTab: tab });
    await screen.findByTestId('preferences-dialog');
    expect(modalOpen.current).toBe(true);
    await userEvent.keyboard('{Escape}');
    await vi.waitFor(() => expect(screen.queryByTestId('preferences-dialog')).toBeNull());
    expect(modalOpen.current).toBe(false);
    view.unmount();
  },
);

it('says plainly how an AI app reaches the MCP server', async () => {
  render(PreferencesDialog, { open: true, initialTab: 'general' });
  const help = await screen.findByTestId('mcp-server-help');
  expect(help.parentElement!.textContent!.replace(/\s+/g, ' ').trim()).toBe(
    'An AI app connects by starting quillmoor --mcp as its MCP server command, which passes its requests on to this running Quillmoor — see setup instructions for Claude Desktop.',
  );
});
