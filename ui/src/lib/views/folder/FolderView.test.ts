import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FolderContents } from '$lib/bridge';
import FileArea from '$lib/panes/FileArea.svelte';
import { enterFolder } from '$lib/state/navigation.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../../test/fakeBridge';
import { Deferred, indexedFile, localSource } from '../../../test/listingFixtures';

const names = () => screen.queryAllByTestId('row-name').map((e) => e.textContent?.trim());

const folder = (subfolders: string[], files: string[] = []): FolderContents => ({
  subfolders,
  files: files.map((name, i) => indexedFile(i + 1, name)),
  bundles: [],
});

/** One tab at source 1 in folder mode, drawn by the pane's file area. */
function showSource() {
  sources.current = [localSource(1, 3, '/data')];
  tabStore.createTab({ location: { type: 'source', sourceId: 1 } });
  tabStore.updateActiveTabState({ viewMode: 'folder' });
  render(FileArea, { paneId: 'left' });
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge.answer('cancel_reads', null).answer('get_file_tags', {}).answer('get_file_color_labels', {});
});
afterEach(() => {
  cleanup();
  tabStore.clearAll();
  paneStore.reset();
  sources.current = [];
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  vi.restoreAllMocks();
});

describe('the folder listing of a pane', () => {
  it('shows the latest folder, drops an older answer that came late, then the subfolder sizes', async () => {
    const answers = new Map<string, Deferred<FolderContents>>([
      ['/data', new Deferred()],
      ['/data/a', new Deferred()],
    ]);
    bridge.answer('get_folder_contents', (args) => answers.get(args.folderPath as string)!.promise);
    bridge.answer('get_folder_sizes', { '/data/a/inner': { totalSize: 2048, fileCount: 3 } });
    showSource();
    await waitFor(() => expect(bridge.commands()).toContain('get_folder_contents'));
    enterFolder('/data/a', 'a', 'left');
    await waitFor(() => expect(bridge.calls.filter((c) => c.command === 'get_folder_contents')).toHaveLength(2));
    answers.get('/data/a')!.resolve(folder(['inner'], ['one.txt']));
    await waitFor(() => expect(names()).toEqual(['inner', 'one.txt']));
    answers.get('/data')!.resolve(folder(['a', 'b']));
    await waitFor(() => expect(screen.getByText('3 files')).toBeTruthy());
    expect(names()).toEqual(['inner', 'one.txt']);
    expect(screen.getByText('2.0 KB')).toBeTruthy();
    const sizes = bridge.calls.find((c) => c.command === 'get_folder_sizes')!.args;
    const listing = bridge.calls.filter((c) => c.command === 'get_folder_contents')[1].args;
    expect(sizes).toMatchObject({
      sourceId: 1,
      folderPaths: ['/data/a/inner'],
      cancelGroup: 'left:folder',
      cancelGen: listing.cancelGen,
    });
  });

  it('says the source is empty when its listing fails', async () => {
    bridge.fail('get_folder_contents', 'Failed to list folder: disk I/O error');
    showSource();
    expect(await screen.findByTestId('file-list-empty')).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith(
      'Failed to load folder contents:',
      'Failed to list folder: disk I/O error',
    );
  });

  it('says that nothing matches a name query, not that the source is empty', async () => {
    bridge.answer('get_folder_contents', folder([]));
    for (const [viewMode, searchText, text] of [
      ['folder', 'zzz', "No files match 'zzz'"],
      ['folder', 'report AND', "No files match 'report AND'"],
      ['flat', 'zzz', "No files match 'zzz'"],
      ['folder', '  ', 'No files in this source'],
    ] as const) {
      showSource();
      tabStore.updateActiveTabState({ viewMode, filters: { searchText } });
      await waitFor(() => expect(screen.getByTestId('file-list-empty').textContent?.trim()).toBe(text));
      cleanup();
      tabStore.clearAll();
    }
  });

  it('offers New Folder on the background only, and closes the menu on Escape', async () => {
    bridge.answer('get_folder_contents', folder(['a'], ['one.txt']));
    showSource();
    await waitFor(() => expect(names()).toEqual(['a', 'one.txt']));
    await fireEvent.contextMenu(screen.getAllByTestId('file-row')[0]);
    expect(screen.queryByTestId('empty-area-menu')).toBeNull();
    await fireEvent.contextMenu(screen.getByTestId('file-list'));
    expect(screen.getByTestId('empty-area-new-folder').textContent).toBe('New Folder');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByTestId('empty-area-menu')).toBeNull();
  });
});

describe('the selection of a pane whose rows change', () => {
  const selected = () => [...(tabStore.getActiveTabState()?.selection ?? [])].sort();
  const three = [indexedFile(1, 'a.txt'), indexedFile(2, 'b.txt'), indexedFile(3, 'c.pdf')];

  /** a.txt, b.txt and c.pdf in /data, b.txt and c.pdf selected; a type filter lists c.pdf alone, the flat list adds d.txt. */
  async function selectTwoOfThree() {
    bridge.answer('get_folder_contents', (args) =>
      JSON.stringify(args).includes('"pdf"')
        ? { ...folder([]), files: [indexedFile(3, 'c.pdf')] }
        : { ...folder([]), files: three },
    );
    bridge.answer('get_folder_sizes', {});
    showSource();
    await waitFor(() => expect(names()).toEqual(['a.txt', 'b.txt', 'c.pdf']));
    tabStore.updateActiveTabState({ selection: new Set(['file:2', 'file:3']) });
  }

  it.each<[string, object, string[] | null, string[]]>([
    ['a filter that hides a selected row drops it', { filters: { typeFilters: ['pdf'] } }, ['c.pdf'], ['file:3']],
    ['the column view, which starts without a selection, drops it all', { viewMode: 'column' }, null, []],
    [
      'the flat list, which shows them all, keeps it',
      { viewMode: 'flat' },
      ['a.txt', 'b.txt', 'c.pdf', 'd.txt'],
      ['file:2', 'file:3'],
    ],
  ])('%s', async (_what, change, shown, kept) => {
    await selectTwoOfThree();
    bridge.answer('get_files', [...three, indexedFile(4, 'd.txt')]).answer('get_file_count', 4);
    tabStore.updateActiveTabState(change);
    if (shown) {
      await waitFor(() => expect(names()).toEqual(shown));
    }
    await waitFor(() => expect(selected()).toEqual(kept));
  });
});
