import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CommandName, Source, TabSnapshot } from '$lib/bridge';
import { RELOADED_NOTICE, stopMainPage } from '$lib/page/startup';
import { pageState } from '$lib/page/pageState.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { settings } from '$lib/state/settings.svelte';
import { sources } from '$lib/state/sources.svelte';
import { startPreferences, stopPreferences, preferencesReady } from '$lib/state/startup.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';
import { SAVED_PREFERENCES } from '../../test/savedPreferences';
import { localSource } from '../../test/sourceFixtures';

import MainPage from './MainPage.svelte';

const local = (id: number, name: string): Source => localSource(id, name);
const remote = (id: number, type: 'cloud' | 'network', syncStatus: Source['syncStatus']): Source =>
  ({ ...local(id, `r${id}`), type, syncStatus, provider: 'dropbox', accountId: `acc${id}` }) as unknown as Source;

const ANSWERS: Partial<Record<CommandName, unknown>> = {
  ...SAVED_PREFERENCES,
  list_sources: [local(1, 'Photos'), local(2, 'Music')],
  get_scopes: [],
  get_extensions: [],
  load_pane_state: { split_enabled: false, active_pane: 'left', divider_position: 50 },
  load_tab_session: [],
  save_tab_session: null,
  save_pane_state: null,
  startup_sync: { sourcesSynced: 0, sourcesFailed: 0, sourcesSkipped: 0, durationMs: 1 },
  get_last_seen_release_notes: null,
  'plugin:app|version': '1.8.2',
  set_last_seen_release_notes: null,
  share_available: false,
  get_folder_contents: { files: [], subfolders: ['Holidays', 'Work'], bundles: [] },
  set_preview_pane_visible: null,
  clear_default_startup: null,
  sync_source: null,
};

function answerAll(over: Partial<Record<CommandName, unknown>> = {}) {
  for (const [command, value] of Object.entries({ ...ANSWERS, ...over }))
    bridge.answer(command as CommandName, typeof value === 'function' ? (value as never) : (value as never));
}

async function start(over: Partial<Record<CommandName, unknown>> = {}, prepare: () => void = () => {}) {
  answerAll(over);
  prepare();
  let started = false;
  render(MainPage, { onStarted: () => (started = true) });
  await startPreferences();
  await waitFor(() => expect(started).toBe(true));
  flushSync();
}

const tabLabels = () => screen.queryAllByTestId('tab').map((t) => t.textContent?.trim());

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  stopMainPage();
  stopPreferences();
  preferencesReady.current = false;
  settings.firstRunCompleted.current = null;
  tabStore.clearAll();
  paneStore.reset();
  paneStore.previewPaneVisible = false;
  pageState.paletteOpen = false;
  pageState.shortcutsOpen = false;
  sources.current = [];
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  vi.restoreAllMocks();
  await new Promise((done) => setTimeout(done, 0));
});

// A saved session in Music, and Photos as the start-up location.
const SESSION_IN_MUSIC: Partial<Record<CommandName, unknown>> = {
  load_tab_session: [
    {
      id: '22222222-2222-4222-8222-222222222222',
      position: 0,
      location_type: 'source',
      location_id: 2,
      view_mode: 'folder',
      sort_column: 'name',
      sort_direction: 'asc',
      is_active: true,
      pane_id: 'left',
    } satisfies TabSnapshot,
  ],
  get_default_startup: { type: 'source', id: 1 },
};

describe('starting the main page', () => {
  it('opens the first source in the first tab and stores the version it saw', async () => {
    await start();
    await waitFor(() => expect(tabLabels()).toEqual(['Photos']));
    expect(bridge.calls.find((c) => c.command === 'set_last_seen_release_notes')?.args).toEqual({ version: '1.8.2' });
    expect(await screen.findAllByTestId('folder-row')).toHaveLength(2);
    expect(bridge.calls.find((c) => c.command === 'get_folder_contents')?.args).toMatchObject({
      sourceId: 1,
      folderPath: '/data/Photos',
    });
  });

  it('without sources shows the prompt, no tab, and why when the list cannot be read', async () => {
    await start({}, () => bridge.fail('list_sources', 'Command list_sources not found'));
    expect(screen.getByText('Select a source to view files')).toBeTruthy();
    expect(tabLabels()).toEqual([]);
    expect(toasts.current.map((t) => t.message)).toContain('Failed to load sources: Command list_sources not found');
  });

  it('opens the first source and clears a start-up location that no longer exists', async () => {
    await start({ get_default_startup: { type: 'scope', id: 44 } });
    await waitFor(() => expect(tabLabels()).toEqual(['Photos']));
    expect(bridge.commands()).toContain('clear_default_startup');
  });

  it('restores the saved tabs of the last session', async () => {
    const tab = (id: string, position: number, sourceId: number, active: boolean): TabSnapshot => ({
      id,
      position,
      location_type: 'source',
      location_id: sourceId,
      view_mode: 'folder',
      sort_column: 'name',
      sort_direction: 'asc',
      is_active: active,
      pane_id: 'left',
    });
    await start({
      load_tab_session: [
        tab('11111111-1111-4111-8111-111111111111', 0, 1, false),
        tab('22222222-2222-4222-8222-222222222222', 1, 2, true),
        tab('33333333-3333-4333-8333-333333333333', 2, 99, false),
      ],
    });
    expect(tabLabels()).toEqual(['Photos', 'Music']);
    expect(tabStore.activeTabId).toBe('22222222-2222-4222-8222-222222222222');
  });

  it('loaded again after its web process ended, keeps the restored tab, says so and starts no program-start work', async () => {
    window.history.replaceState(null, '', '/?reloaded=1');
    try {
      await start(SESSION_IN_MUSIC);
      expect(tabLabels()).toEqual(['Music']);
      expect(toasts.current.map((t) => t.message)).toContain(RELOADED_NOTICE);
      expect(bridge.commands()).not.toContain('startup_sync');
      expect(bridge.commands()).not.toContain('set_last_seen_release_notes');
    } finally {
      window.history.replaceState(null, '', '/');
    }
  });

  it('says once which folder copies an earlier run left incomplete', async () => {
    await start({
      take_unfinished_folder_copies: [
        { from: '/data/Photos', to: '/media/stick/Photos' },
        { from: '/data/Music', to: '/Music' },
      ],
    });
    const told = () => toasts.current.map((t) => t.message).filter((m) => m.includes('did not finish'));
    await waitFor(() => expect(told()).toHaveLength(2));
    expect(told()).toEqual([
      "The copy of 'Photos' into '/media/stick' did not finish: the folder there is incomplete",
      "The copy of 'Music' into '/' did not finish: the folder there is incomplete",
    ]);
    expect(bridge.commands().filter((c) => c === 'take_unfinished_folder_copies')).toHaveLength(1);
  });

  it('at an ordinary start opens the start-up location over the restored tab and runs the start-up sync', async () => {
    await start(SESSION_IN_MUSIC);
    await waitFor(() => expect(tabLabels()).toEqual(['Photos']));
    expect(toasts.current.map((t) => t.message)).not.toContain(RELOADED_NOTICE);
    await waitFor(() => expect(bridge.commands()).toContain('startup_sync'));
  });
});

describe('keys, menus and buttons', () => {
  it('opens tabs and split view from the keyboard and the toolbar', async () => {
    const user = userEvent.setup();
    await start();
    await waitFor(() => expect(tabLabels()).toEqual(['Photos']));
    await user.keyboard('{Control>}t{/Control}');
    expect(tabLabels()).toEqual(['Photos', 'Photos']);
    await user.click(screen.getByTestId('split-pane-button'));
    expect(paneStore.splitEnabled).toBe(true);
    expect(screen.getAllByTestId('tab-bar')).toHaveLength(2);
    await user.keyboard('{Control>}{Shift>}S{/Shift}{/Control}');
    expect(paneStore.splitEnabled).toBe(false);
  });

  it('enters a folder and comes back with the navigation controls', async () => {
    const user = userEvent.setup();
    await start();
    const [holidays] = await screen.findAllByTestId('folder-row');
    await user.dblClick(holidays);
    await waitFor(() =>
      expect(screen.getAllByTestId('breadcrumb-segment').map((b) => b.textContent?.trim())).toEqual(['Holidays']),
    );
    expect(screen.getByTestId('nav-back').getAttribute('title')).toBe('Back (Alt+←)');
    await user.click(screen.getByTestId('nav-back'));
    await waitFor(() => expect(screen.queryByTestId('breadcrumb')).toBeNull());
    expect(screen.getByTestId('nav-forward').getAttribute('title')).toBe('Forward to Holidays (Alt+→)');
  });

  it('runs a palette entry chosen with the keys, the selection wrapping round', async () => {
    const user = userEvent.setup();
    await start();
    await waitFor(() => expect(tabLabels()).toEqual(['Photos']));
    await user.keyboard('{Control>}k{/Control}');
    const palette = await screen.findByTestId('command-palette');
    const items = () => within(palette).getAllByTestId('palette-item');
    await user.keyboard('{ArrowUp}');
    expect(items().at(-1)!.getAttribute('aria-selected')).toBe('true');
    await user.keyboard('Music');
    expect(items()[0].dataset.itemId).toBe('source-2');
    await user.keyboard('{Enter}');
    expect(screen.queryByTestId('command-palette')).toBeNull();
    await waitFor(() => expect(tabLabels()).toEqual(['Music']));
  });

  it('toggles the preview pane once for a menu event and stores it', async () => {
    await start();
    bridge.emit('toggle-preview-pane', null);
    await waitFor(() => expect(screen.queryByTestId('preview-pane')).not.toBeNull());
    expect(bridge.calls.filter((c) => c.command === 'set_preview_pane_visible').map((c) => c.args)).toEqual([
      { visible: true },
    ]);
  });

  it('"Sync Now" runs the start-up sync and every idle drive or share, not the busy ones', async () => {
    await start({
      list_sources: [
        local(1, 'Photos'),
        remote(5, 'cloud', 'idle'),
        remote(6, 'network', 'idle'),
        remote(7, 'cloud', 'syncing'),
      ],
    });
    bridge.calls.length = 0;
    bridge.emit('trigger-sync', null);
    await waitFor(() => expect(bridge.commands().filter((c) => c === 'sync_source')).toHaveLength(2));
    expect(bridge.calls.filter((c) => c.command === 'sync_source').map((c) => c.args)).toEqual([{ id: 5 }, { id: 6 }]);
    expect(bridge.commands()).toContain('startup_sync');
  });

  it('the shortcuts overlay lists the keys and finds one by its key', async () => {
    const user = userEvent.setup();
    await start();
    await user.keyboard('?');
    const overlay = await screen.findByTestId('shortcuts-overlay');
    const row = (id: string) =>
      within(overlay)
        .getAllByTestId('shortcut-row')
        .find((r) => r.dataset.action === id)!;
    expect(row('newTab').textContent).toContain('Ctrl+T');
    expect(row('switchPane').textContent).toContain('Not set');
    await user.keyboard('ctrl+t');
    expect(within(overlay).getAllByTestId('shortcut-row')[0].dataset.action).toBe('newTab');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByTestId('shortcuts-overlay')).toBeNull());
  });
});
