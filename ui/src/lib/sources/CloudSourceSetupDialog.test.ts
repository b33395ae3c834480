import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CommandName } from '$lib/bridge';
import { paneStore } from '$lib/state/panes.svelte';
import { scopes } from '$lib/state/scopes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';
import { cloudSource } from '../../test/sourceFixtures';

import CloudSourceSetupDialog from './CloudSourceSetupDialog.svelte';
import Sidebar from '$lib/sidebar/Sidebar.svelte';

const box = cloudSource(4, 'Dropbox (ann@mail.test)');
const toastTexts = () => toasts.current.map((t) => t.message);
const nameField = () => document.getElementById('cloud-source-name') as HTMLInputElement;
const settingsCalls = () =>
  bridge.calls.filter((c) => c.command === 'rename_source' || c.command === 'update_source_ignore_patterns');

async function connectThroughSidebar() {
  bridge.answer('list_sources', []);
  bridge.answer('connect_dropbox', box);
  render(Sidebar);
  await userEvent.click(screen.getByTestId('add-source-button'));
  await userEvent.click(screen.getByText('Connect Dropbox'));
  await screen.findByText('Dropbox Connected');
  // The name takes the focus, its text selected, a moment after opening.
  await waitFor(() => expect(document.activeElement).toBe(nameField()));
  expect(nameField().selectionEnd! - nameField().selectionStart!).toBe(box.name.length);
}

async function addPattern(text: string) {
  const field = document.getElementById('cloud-ignore-pattern') as HTMLInputElement;
  await userEvent.clear(field);
  await userEvent.type(field, text);
  await userEvent.keyboard('{Enter}');
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  tabStore.clearAll();
  paneStore.reset();
  scopes.current = [];
  sources.current = [];
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('setting up a connected account', () => {
  it('opens after connecting, then renames and sends the skip patterns', async () => {
    await connectThroughSidebar();
    // The first sync runs already: the dialog says so and when the patterns apply.
    expect(
      screen.getByText(
        'Your Dropbox files are being indexed now. Folders and patterns to skip that you add here apply from the next listing, which starts as soon as this one finishes.',
      ),
    ).toBeTruthy();
    expect(nameField().value).toBe('Dropbox (ann@mail.test)');
    bridge.answer('rename_source', ({ name }) => ({ ...box, name }));
    bridge.answer('update_source_ignore_patterns', ({ patterns }) => ({
      ...box,
      name: 'Work',
      ignorePatterns: patterns,
    }));

    await userEvent.clear(nameField());
    await userEvent.type(nameField(), '  Work ');
    await addPattern(' node_modules ');
    await addPattern('node_modules');
    await addPattern('*.tmp');
    await userEvent.click(screen.getByLabelText('Remove pattern *.tmp'));
    await addPattern('Camera Uploads');
    await userEvent.click(screen.getByText('Done'));

    await waitFor(() => expect(settingsCalls()).toHaveLength(2));
    expect(settingsCalls()).toEqual([
      { command: 'rename_source', args: { id: 4, name: 'Work' } },
      { command: 'update_source_ignore_patterns', args: { id: 4, patterns: ['node_modules', 'Camera Uploads'] } },
    ]);
    expect(sources.current.map((s) => [s.name, s.ignorePatterns])).toEqual([
      ['Work', ['node_modules', 'Camera Uploads']],
    ]);
    await waitFor(() => expect(screen.queryByTestId('cloud-source-setup-dialog')).toBeNull());
  });

  it.each([
    ['Cancel', () => userEvent.click(screen.getByText('Cancel'))],
    ['Escape', () => userEvent.keyboard('{Escape}')],
    ['Done with nothing changed', () => userEvent.click(screen.getByText('Done'))],
  ])('sends nothing after %s', async (how, leave) => {
    await connectThroughSidebar();
    if (how !== 'Done with nothing changed') {
      await userEvent.type(nameField(), ' renamed');
      await addPattern('tmp');
    }
    await leave();
    await waitFor(() => expect(screen.queryByTestId('cloud-source-setup-dialog')).toBeNull());
    expect(settingsCalls()).toEqual([]);
  });

  it.each<[string, CommandName, string[]]>([
    ['the rename', 'rename_source', []],
    ['the patterns', 'update_source_ignore_patterns', ['tmp']],
  ])('says so when %s cannot be saved, keeping the source', async (_, failing, patterns) => {
    await connectThroughSidebar();
    bridge.answer('rename_source', ({ name }) => ({ ...box, name }));
    bridge.fail(failing, 'database is locked');
    if (failing === 'rename_source') await userEvent.type(nameField(), '2');
    for (const p of patterns) await addPattern(p);
    await userEvent.click(screen.getByText('Done'));
    await waitFor(() => expect(toastTexts()).toContain('Failed to update cloud source settings'));
    expect(sources.current.map((s) => s.id)).toEqual([4]);
  });

  it('keeps Done off while the name is blank, and Enter in the name does nothing then', async () => {
    const onConfirm = vi.fn();
    render(CloudSourceSetupDialog, { source: box, open: true, onConfirm });
    await userEvent.clear(nameField());
    await userEvent.type(nameField(), '   {Enter}');
    expect((screen.getByText('Done') as HTMLButtonElement).disabled).toBe(true);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it.each([
    ['OneDrive', cloudSource(5, 'OneDrive', 'idle', { provider: 'onedrive' })],
    ['Dropbox', cloudSource(6, 'Box', 'idle', { provider: 'dropbox' })],
  ])('names the provider %s', (word, source) => {
    render(CloudSourceSetupDialog, { source, open: true, onConfirm: vi.fn() });
    expect(screen.getByText(`${word} Connected`)).toBeTruthy();
  });

  it('opens nothing when the connection is cancelled', async () => {
    bridge.answer('list_sources', []);
    bridge.fail('connect_dropbox', 'Connection attempt abandoned');
    render(Sidebar);
    await userEvent.click(screen.getByTestId('add-source-button'));
    await userEvent.click(screen.getByText('Connect Dropbox'));
    await waitFor(() => expect(bridge.commands()).toContain('connect_dropbox'));
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.queryByTestId('cloud-source-setup-dialog')).toBeNull();
    expect(toastTexts()).toEqual([]);
  });
});
