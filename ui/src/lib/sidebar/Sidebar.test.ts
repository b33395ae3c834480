import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { IndexingProgress, Scope, Source } from '$lib/bridge';
import { contextMenu } from '$lib/state/contextMenu.svelte';
import { focusArea, selectedSidebarIndex } from '$lib/state/focusArea.svelte';
import { indexingProgress } from '$lib/state/indexingProgress.svelte';
import { listedCountOf, listedCounts } from '$lib/state/listedCounts.svelte';
import { modalOpen } from '$lib/state/modal.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { scopes } from '$lib/state/scopes.svelte';
import { settings } from '$lib/state/settings.svelte';
import { cleanupEventListeners, setupEventListeners } from '$lib/state/sourceEvents';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';
import { cloudSource, localSource, networkSource } from '../../test/sourceFixtures';

import Sidebar from './Sidebar.svelte';
import { scopeOrders } from './sidebarOrder';
import { rowStatus, secondLine } from './sourceRowState';

const bookmark = (id: number, name: string): Scope => ({
  id,
  name,
  filters: { sourceIds: [1], typeFilters: [], pathPrefixes: ['/data/Photos/2024'] },
  view: 'folder',
  createdAt: 0,
  displayOrder: id,
});
const filterScope = (id: number, name: string): Scope => ({
  id,
  name,
  filters: { sourceIds: [], typeFilters: ['pdf'] },
  view: 'flat',
  createdAt: 0,
  displayOrder: id,
});

const toastTexts = () => toasts.current.map((t) => t.message);
const row = (name: string) => screen.getAllByTestId('source-item').find((r) => r.dataset.sourceName === name)!;
const scopeRow = (name: string) => screen.getAllByTestId('scope-item').find((r) => r.dataset.scopeName === name)!;
const openMenu = (element: HTMLElement) =>
  fireEvent.contextMenu(element.firstElementChild!, { clientX: 20, clientY: 30 });

async function show(list: Source[], scopeList: Scope[] = []) {
  bridge.answer('list_sources', list);
  scopes.current = scopeList;
  sources.current = list;
  render(Sidebar);
  await waitFor(() => expect(bridge.commands()).toContain('list_sources'));
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  tabStore.clearAll();
  paneStore.reset();
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  selectedSidebarIndex.current = -1;
  settings.sidebarWidth.current = 256;
  indexingProgress.current = new Map();
  contextMenu.close();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the sidebar', () => {
  it('says so when there are no sources and no scopes', async () => {
    await show([]);
    expect(screen.getByText('No sources added yet.')).toBeTruthy();
    expect(screen.getByText('Save filters to create a scope')).toBeTruthy();
    expect(screen.queryByText('Local Sources')).toBeNull();
  });

  it('shows only the groups that have rows and numbers the rows across them for the keyboard', async () => {
    await show([cloudSource(2, 'Box')], [bookmark(5, '2024'), filterScope(6, 'PDFs')]);
    expect(screen.queryByText('Local Sources')).toBeNull();
    expect(screen.getByText('Cloud Sources')).toBeTruthy();
    expect(screen.getByText('Bookmarks')).toBeTruthy();
    expect(screen.getByText('Saved Scopes')).toBeTruthy();
    const marked = () => document.querySelector('.keyboard')?.textContent?.trim();
    selectedSidebarIndex.current = 0;
    await waitFor(() => expect(marked()).toContain('Box'));
    selectedSidebarIndex.current = 1;
    await waitFor(() => expect(marked()).toContain('2024'));
    selectedSidebarIndex.current = 2;
    await waitFor(() => expect(marked()).toContain('PDFs'));
  });

  it('names sources of kinds a newer version made as unknown, without actions, beside the known ones', async () => {
    bridge.answer('list_unknown_sources', [{ id: 7, name: 'Office', type: 'smb' }]);
    await show([localSource(1, 'Photos')]);
    const unknown = await screen.findByTestId('unknown-sources');
    expect(unknown.textContent).toContain('Office');
    expect(unknown.textContent).toContain("Unknown source type 'smb' — made by a newer version");
    expect(within(unknown).queryAllByRole('button')).toHaveLength(0);
    expect(screen.getAllByTestId('source-item').map((r) => r.dataset.sourceName)).toEqual(['Photos']);
  });

  it('does not call a catalogue of unknown kinds alone empty, and shows the rest when their read fails', async () => {
    bridge.answer('list_unknown_sources', [{ id: 7, name: 'Office', type: 'smb' }]);
    await show([]);
    await screen.findByTestId('unknown-sources');
    expect(screen.queryByText('No sources added yet.')).toBeNull();
    cleanup();
    bridge.fail('list_unknown_sources', 'database is locked');
    await show([localSource(1, 'Photos')]);
    await waitFor(() => expect(bridge.commands()).toContain('list_unknown_sources'));
    expect(screen.queryByTestId('unknown-sources')).toBeNull();
    expect(row('Photos')).toBeTruthy();
  });

  it('opens a row in the active tab, and a middle click in a new tab that leaves the old one', async () => {
    await show([localSource(1, 'Photos'), localSource(2, 'Music')]);
    await userEvent.click(within(row('Photos')).getByText('Photos'));
    expect(tabStore.getActiveLocation()).toEqual({ type: 'source', sourceId: 1 });
    expect(focusArea.current).toBe('sidebar');
    const first = tabStore.activeTabId;
    await fireEvent(within(row('Music')).getByText('Music'), new MouseEvent('auxclick', { button: 1, bubbles: true }));
    expect(tabStore.tabCount).toBe(2);
    expect(tabStore.getActiveLocation()).toEqual({ type: 'source', sourceId: 2 });
    expect(tabStore.getTabState(first!)?.location).toEqual({ type: 'source', sourceId: 1 });
  });

  it('shows a sync that ends as it appears, though the read it started answers last', async () => {
    // The page listens for good before the sidebar exists, as on a first start behind the welcome.
    await setupEventListeners();
    const neverSynced = cloudSource(2, 'Box', 'syncing');
    const synced = cloudSource(2, 'Box', 'idle', { fileCount: 1, lastSyncedAt: 1_700_000_000 });
    const answers: Array<(list: Source[]) => void> = [];
    bridge.answer('list_sources', () => new Promise((done) => answers.push(done)));
    sources.current = [neverSynced];
    render(Sidebar);
    bridge.emit('cloud-sync-completed', { sourceId: 2, filesAdded: 1, filesUpdated: 0, filesDeleted: 0 });
    await waitFor(() => expect(answers).toHaveLength(2));
    answers[1]([synced]);
    answers[0]([neverSynced]);
    await waitFor(() => expect(row('Box').textContent).toContain('1 file'));
    await new Promise((done) => setTimeout(done, 0));
    expect(sources.current).toEqual([synced]);
    cleanupEventListeners();
  });

  it('keeps the dragged width within 200 to 400 pixels and stores it once, on release', async () => {
    bridge.answer('set_sidebar_width', null);
    await show([]);
    const handle = screen.getByRole('separator');
    await fireEvent.pointerDown(handle, { button: 0, clientX: 256 });
    await fireEvent.pointerMove(document, { clientX: 10 });
    expect(settings.sidebarWidth.current).toBe(200);
    await fireEvent.pointerMove(document, { clientX: 900 });
    expect(settings.sidebarWidth.current).toBe(400);
    expect(screen.getByTestId('sidebar').style.width).toBe('400px');
    await fireEvent.pointerUp(document);
    await fireEvent.pointerMove(document, { clientX: 300 });
    expect(bridge.calls.filter((c) => c.command === 'set_sidebar_width')).toEqual([
      { command: 'set_sidebar_width', args: { width: 400 } },
    ]);
  });

  it('offers the add menu, and "Cancel" while a sign-in waits for the browser', async () => {
    let finish: (value: unknown) => void = () => {};
    bridge.answer('connect_dropbox', () => new Promise((_, fail) => (finish = fail)));
    bridge.answer('cancel_oauth', () => {
      finish('Connection attempt abandoned');
      return true;
    });
    await show([]);
    const button = screen.getByTestId('add-source-button');
    await userEvent.click(button);
    const menu = screen.getByTestId('add-source-dropdown');
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((b) => b.textContent?.trim()),
    ).toEqual(['Add Folder', 'Connect OneDrive', 'Connect Dropbox']);
    await userEvent.click(within(menu).getByText('Connect Dropbox'));
    await waitFor(() => expect(button.textContent?.trim()).toBe('Cancel'));
    expect(screen.getByText('Waiting for your browser…')).toBeTruthy();
    await userEvent.click(button);
    await waitFor(() => expect(button.textContent?.trim()).toBe('Add Source'));
    expect(screen.queryByTestId('add-source-dropdown')).toBeNull();
    expect(toastTexts()).toEqual([]);
  });

  it("shows a connection's native failure", async () => {
    bridge.fail('connect_onedrive', 'Command connect_onedrive not found');
    await show([]);
    await userEvent.click(screen.getByTestId('add-source-button'));
    await userEvent.click(screen.getByText('Connect OneDrive'));
    await waitFor(() =>
      expect(toastTexts()).toEqual(["Couldn't connect OneDrive. Command connect_onedrive not found"]),
    );
  });
});

describe('a source row', () => {
  const progress = (filesDiscovered: number): IndexingProgress => ({
    sourceId: 1,
    filesDiscovered,
    filesTotal: null,
    isComplete: false,
    error: null,
    currentArchive: null,
  });
  const NOW = Date.parse('2025-06-01T12:00:00Z');
  const ago = (ms: number) => (NOW - ms) / 1000;

  it.each([
    ['1 file', localSource(1, 'a', { fileCount: 1 }), undefined],
    ['1,234 files', localSource(1, 'a', { fileCount: 1234 }), undefined],
    [' Indexing... (1,234 files)', localSource(1, 'a'), progress(1234)],
    [' Indexing... (1 file)', localSource(1, 'a'), progress(1)],
    [' Indexing...', localSource(1, 'a'), progress(0)],
    [' Indexing... (59,094 files)', localSource(1, 'a', { fileCount: 59094 }), progress(0)],
    [' Indexing... (60,000 files)', localSource(1, 'a', { fileCount: 59094 }), progress(60000)],
    ['Index error - Never synced', localSource(1, 'a', { syncStatus: 'error' }), undefined],
    [
      'Volume not connected - 300 files kept',
      localSource(1, 'a', { syncStatus: 'unavailable', fileCount: 300 }),
      undefined,
    ],
    ['Sync error - Just now', cloudSource(2, 'b', 'error', { lastSyncedAt: ago(30_000) }), undefined],
    [' Syncing... (5 files)', cloudSource(2, 'b', 'syncing', { fileCount: 5 }), undefined],
    ['Click to re-authenticate', cloudSource(2, 'b', 'auth_required'), undefined],
    ['3 files - 1 minute ago', cloudSource(2, 'b', 'idle', { fileCount: 3, lastSyncedAt: ago(60_000) }), undefined],
    ['0 files - Never synced', networkSource(3, 'c'), undefined],
    ['0 files - Never synced', networkSource(3, 'c'), progress(9)],
    ['1 file - 2 hours ago', cloudSource(2, 'b', 'idle', { fileCount: 1, lastSyncedAt: ago(7_300_000) }), undefined],
  ] as const)('reads %j', (text, source, p) => {
    expect(secondLine(source, rowStatus(source, p), p, NOW).text).toBe(text);
  });

  it.each([
    ['1,234 files - 1,201 folders not watched', 1201],
    ['1,234 files - 1 folder not watched', 1],
    ['1,234 files', 0],
  ] as const)('says %j when the watch limit leaves folders unwatched', (text, unwatched) => {
    const source = localSource(1, 'a', { fileCount: 1234 });
    expect(secondLine(source, rowStatus(source, undefined, unwatched), undefined, NOW).text).toBe(text);
  });

  it('shows the folders the watch limit leaves unwatched until they are watched again', async () => {
    await setupEventListeners();
    bridge.answer('get_file_count', () => 3);
    await show([localSource(1, 'Docs', { fileCount: 3 })]);
    const status = () => within(row('Docs')).getByTestId('source-status').textContent?.trim();
    await waitFor(() => expect(status()).toBe('3 files'));
    bridge.emit('source-watch-limit', { sourceId: 1, unwatchedFolders: 1201, limit: 8192 });
    await waitFor(() => expect(status()).toBe('3 files - 1,201 folders not watched'));
    bridge.emit('source-watch-limit', { sourceId: 1, unwatchedFolders: 0, limit: null });
    await waitFor(() => expect(status()).toBe('3 files'));
    cleanupEventListeners();
  });

  it('counts what the source lists, leaving out archive members the catalogue holds, as the filter bar does', async () => {
    bridge.answer('get_file_count', ({ sourceId }) => (sourceId === 1 ? 59094 : 0));
    await show([localSource(1, 'Docs', { fileCount: 59743 })]);
    await waitFor(() =>
      expect(within(row('Docs')).getByTestId('source-status').textContent?.trim()).toBe('59,094 files'),
    );
    expect(bridge.calls.filter((c) => c.command === 'get_file_count').map((c) => c.args)).toContainEqual({
      sourceId: 1,
      showHidden: false,
    });
    // Seven more files reported: the row moves at once, before it asks again.
    sources.current = [localSource(1, 'Docs', { fileCount: 59750 })];
    await waitFor(() =>
      expect(within(row('Docs')).getByTestId('source-status').textContent?.trim()).toBe('59,101 files'),
    );
  });

  it('leaves out the members of a zip opened on a share too', async () => {
    bridge.answer('get_file_count', ({ sourceId }) => (sourceId === 3 ? 282 : 0));
    await show([{ ...networkSource(3, 'Team share'), fileCount: 295 }]);
    await waitFor(() =>
      expect(within(row('Team share')).getByTestId('source-status').textContent?.trim()).toBe(
        '282 files - Never synced',
      ),
    );
  });

  it('offers the actions of its state as hover buttons and menu entries', async () => {
    await show([localSource(1, 'Photos'), cloudSource(2, 'Box', 'auth_required')]);
    indexingProgress.current = new Map([[1, progress(3)]]);
    await waitFor(() => expect(within(row('Photos')).getByLabelText('Cancel indexing')).toBeTruthy());
    expect(within(row('Photos')).queryByLabelText('Refresh')).toBeNull();
    expect(within(row('Photos')).queryByLabelText('Remove folder')).toBeNull();
    await openMenu(row('Photos'));
    const localMenu = screen.getByTestId('source-context-menu');
    expect((within(localMenu).getByText('Full Resync...') as HTMLButtonElement).disabled).toBe(true);

    await openMenu(row('Box'));
    const menu = screen.getByTestId('source-context-menu');
    expect(within(row('Box')).queryByLabelText('Sync now')).toBeNull();
    expect((within(menu).getByText('Refresh (auth required)') as HTMLButtonElement).disabled).toBe(true);
    expect(within(menu).getByText('Re-authenticate')).toBeTruthy();
    expect(within(menu).getByText('Disconnect')).toBeTruthy();
  });

  it('renames with the trimmed name and sends nothing for blanks or the same name', async () => {
    const renamed = localSource(1, 'Pictures');
    bridge.answer('rename_source', renamed);
    await show([localSource(1, 'Photos')]);
    for (const typed of ['   ', 'Photos', '  Pictures ']) {
      await openMenu(row(sources.current[0].name));
      await userEvent.click(screen.getByText('Rename'));
      const field = await screen.findByTestId('source-rename-input');
      // The field selects its text once it has the focus.
      await waitFor(() => expect(document.activeElement).toBe(field));
      await userEvent.clear(field);
      if (typed.trim()) await userEvent.type(field, typed);
      await userEvent.keyboard('{Enter}');
      await waitFor(() => expect(screen.queryByTestId('source-rename-input')).toBeNull());
    }
    expect(bridge.calls.filter((c) => c.command === 'rename_source')).toEqual([
      { command: 'rename_source', args: { id: 1, name: 'Pictures' } },
    ]);
    expect(row('Pictures')).toBeTruthy();
  });

  it('edits skip patterns without duplicates and saves the list', async () => {
    bridge.answer('update_source_ignore_patterns', (args) =>
      localSource(1, 'Photos', { ignorePatterns: args.patterns as string[] }),
    );
    await show([localSource(1, 'Photos', { ignorePatterns: ['*.tmp'] })]);
    await openMenu(row('Photos'));
    await userEvent.click(screen.getByText('Skip Patterns...'));
    const field = await screen.findByPlaceholderText('e.g. node_modules, *.tmp');
    await userEvent.type(field, 'node_modules{Enter}');
    await userEvent.type(field, 'node_modules{Enter}');
    expect((field as HTMLInputElement).value).toBe('node_modules');
    await userEvent.click(screen.getByLabelText('Remove pattern *.tmp'));
    await userEvent.click(screen.getByText('Save'));
    await waitFor(() => expect(sources.current[0].ignorePatterns).toEqual(['node_modules']));
  });

  it('removes a local folder after the confirmation, warning about its tags', async () => {
    bridge.answer('source_has_user_metadata', true);
    let fail = true;
    bridge.answer('remove_source', () => (fail ? Promise.reject('database is locked') : null));
    await show([localSource(1, 'Photos')]);
    await userEvent.click(within(row('Photos')).getByLabelText('Remove folder'));
    const box = screen.getByTestId('remove-source-confirm');
    expect(modalOpen.current).toBe(true);
    await waitFor(() =>
      expect(within(box).getByText('The tags and labels you added in Quillmoor will be removed.')).toBeTruthy(),
    );

    await userEvent.click(within(box).getByText('Remove'));
    await waitFor(() => expect(toastTexts()).toEqual(['Failed to remove source: database is locked']));
    expect(screen.getByTestId('remove-source-confirm')).toBeTruthy();

    fail = false;
    await userEvent.click(within(box).getByText('Remove'));
    await waitFor(() => expect(screen.queryByTestId('remove-source-confirm')).toBeNull());
    expect(toastTexts()).toContain('Removed "Photos"');
    expect(sources.current).toEqual([]);
    expect(modalOpen.current).toBe(false);
  });

  it('disconnects a remote source, ignoring a metadata answer meant for another source', async () => {
    const answers: Record<number, (v: boolean) => void> = {};
    bridge.answer('source_has_user_metadata', (args) => new Promise((done) => (answers[args.id as number] = done)));
    bridge.answer('remove_source', null);
    await show([cloudSource(2, 'Box'), networkSource(3, 'Share')]);
    const filesStay = 'The files on the server are not touched: Quillmoor only removes its index of them.';
    await userEvent.click(within(row('Box')).getByLabelText('Disconnect source'));
    expect(within(screen.getByTestId('disconnect-source-dialog')).getByText(filesStay)).toBeTruthy();
    await userEvent.keyboard('{Escape}');
    await userEvent.click(within(row('Share')).getByLabelText('Disconnect source'));
    const dialog = screen.getByTestId('disconnect-source-dialog');
    expect(within(dialog).getByText('Disconnect Network Source')).toBeTruthy();
    expect(within(dialog).getByText(filesStay)).toBeTruthy();
    answers[2](true);
    await new Promise((r) => setTimeout(r, 10));
    expect(within(dialog).queryByText('The tags and labels you added in Quillmoor will be removed.')).toBeNull();
    await userEvent.click(within(dialog).getByText('Disconnect'));
    await waitFor(() => expect(toastTexts()).toEqual(['Disconnected "Share"']));
  });
});

describe('a scope row', () => {
  it('shows the bookmark and scope forms of its menu and confirmation', async () => {
    await show([localSource(1, 'Photos')], [bookmark(5, '2024'), filterScope(6, 'PDFs')]);
    expect(within(scopeRow('2024')).getByTitle('Remove bookmark')).toBeTruthy();
    expect(within(scopeRow('PDFs')).getByTitle('Delete scope')).toBeTruthy();
    await openMenu(scopeRow('2024'));
    expect(within(screen.getByTestId('scope-context-menu')).getByText('Remove Bookmark')).toBeTruthy();
    await openMenu(scopeRow('PDFs'));
    expect(within(screen.getByTestId('scope-context-menu')).getByText('Delete')).toBeTruthy();
  });

  it('keeps the confirmation open with its buttons enabled when the deletion fails, and marks the tabs once it worked', async () => {
    let fail = true;
    bridge.answer('delete_scope', () => (fail ? Promise.reject('Scope not found: 6') : null));
    await show([], [filterScope(6, 'PDFs')]);
    const tab = tabStore.createTab({ location: { type: 'scope', scopeId: 6 } });
    await userEvent.click(within(scopeRow('PDFs')).getByTestId('scope-remove-button'));
    const confirm = screen.getByTestId('scope-delete-confirm');
    expect(within(confirm).getByText('Delete scope "PDFs"?')).toBeTruthy();
    await userEvent.click(within(confirm).getByTestId('delete-confirm-button'));
    await waitFor(() => expect(toastTexts()).toEqual(['Scope not found: 6']));
    expect((within(confirm).getByTestId('delete-confirm-button') as HTMLButtonElement).disabled).toBe(false);

    fail = false;
    await userEvent.click(within(confirm).getByTestId('delete-confirm-button'));
    await waitFor(() => expect(screen.queryByTestId('scope-delete-confirm')).toBeNull());
    expect(toastTexts()).toContain('Removed scope "PDFs"');
    expect(tabStore.getTabState(tab)?.error).toEqual({
      type: 'scope_deleted',
      message: 'Scope "PDFs" has been deleted',
    });
    expect(screen.getByText('Save filters to create a scope')).toBeTruthy();
  });

  it('orders every scope from 1, bookmarks first', () => {
    expect(scopeOrders([bookmark(9, 'b'), bookmark(4, 'a')], [filterScope(2, 'x')])).toEqual([
      { scopeId: 9, order: 1 },
      { scopeId: 4, order: 2 },
      { scopeId: 2, order: 3 },
    ]);
  });
});

describe('the listed count of a source row', () => {
  afterEach(() => {
    listedCounts.current = new Map();
  });

  it.each([
    // [count when asked, listed in the answer, count now, shown]
    [59743, 59094, 59750, 59101], // archive members left out, and new files move the row at once
    [10, 20002, 20002, 20002], // answered after an index run had written more: nothing counted twice
    [5, 5, 3, 3],
  ])('asked at %i, listing %i, now %i: shows %i', (of, listed, now, shown) => {
    listedCounts.current = new Map([[1, { of, listed }]]);
    expect(listedCountOf(1, now)).toBe(shown);
  });
});
