import { afterEach, describe, expect, it, vi } from 'vitest';

import type { CommandName, OperationResult } from '$lib/bridge';
import { registerViewHandle, type FileViewHandle } from '$lib/page/viewHandles';
import { crossSourceStore } from '$lib/state/conflicts.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import type { PathSegment } from '$lib/state/navigationTypes';
import { toDisplayFile, type DisplayFile, type FolderItem } from '$lib/views/displayItem';
import { bridge } from '../../test/fakeBridge';
import { indexedFile, localSource } from '../../test/listingFixtures';
import { networkSource } from '../../test/sourceFixtures';

import { transferToOtherPane } from './otherPane';

const library = localSource(1, 1, '/data/Library');
const share = networkSource(8, 'Team share');
const notes = toDisplayFile(indexedFile(5, 'notes.txt', { path: '/data/Library/notes.txt', sourceId: 1 }));
const photos: FolderItem = {
  type: 'folder',
  path: '/data/Library/photos',
  name: 'photos',
  depth: 0,
  isExpanded: false,
  childCount: 2,
  sourceId: 1,
};

let unregister = () => {};
afterEach(() => {
  vi.restoreAllMocks();
  unregister();
  crossSourceStore.cancel();
  sources.current = [];
  paneStore.reset();
  tabStore.clearAll();
});

/** The left pane shows the library with the given rows selected; the right one the given place. */
function splitOnto(
  sourceId: number,
  navigationPath: PathSegment[],
  selected: { files: DisplayFile[]; folders: FolderItem[] } = { files: [notes], folders: [] },
) {
  sources.current = [library, share];
  const left = tabStore.createTab({ location: { type: 'source', sourceId: 1 }, paneId: 'left' });
  const right = tabStore.createTab({ location: { type: 'source', sourceId }, paneId: 'right', makeActive: false });
  tabStore.updateTabState(right, { navigationPath, viewMode: 'folder' });
  paneStore.enterSplitMode(left, right);
  const handle = {
    getSelectedFiles: () => selected.files,
    getSelectedFolders: () => selected.folders,
    hasArchiveContent: () => false,
  } as unknown as FileViewHandle;
  unregister = registerViewHandle('left', handle);
}

describe('copying to the other pane', () => {
  it.each<[string, number, PathSegment[], object]>([
    [
      'a share folder the other pane is in',
      8,
      [{ type: 'folder', name: 'inbox', path: '/cloud-source/8/inbox' }],
      { type: 'network', sourceId: 8, folderPath: '/cloud-source/8/inbox' },
    ],
    [
      'a local folder the other pane is in',
      1,
      [{ type: 'folder', name: 'sub', path: '/data/Library/sub' }],
      { type: 'local', path: '/data/Library/sub' },
    ],
    ['the root the other pane shows', 1, [], { type: 'local', path: '/data/Library' }],
  ])('goes into %s', async (_what, sourceId, navigationPath, destination) => {
    splitOnto(sourceId, navigationPath);
    bridge.answer('copy_files_to', { type: 'success', filesProcessed: 1, newFileIds: [] });
    await transferToOtherPane('copy');
    expect(bridge.calls.find((c) => c.command === 'copy_files_to')?.args).toMatchObject({ fileIds: [5], destination });
  });
});

describe('folders go to the other pane too', () => {
  const into = [{ type: 'folder' as const, name: 'sub', path: '/data/Library/sub' }];
  const success: OperationResult = { type: 'success', filesProcessed: 1, newFileIds: [] };
  const transfers = () => bridge.commands().filter((c) => /_(files|folder)_to$/.test(c));

  it.each<['copy' | 'move', CommandName, CommandName, string]>([
    ['copy', 'copy_files_to', 'copy_folder_to', 'Copied 1 file and 1 folder'],
    ['move', 'move_files_to', 'move_folder_to', 'Moved 1 file and 1 folder'],
  ])('%s takes a selected folder with the files', async (mode, fileCommand, folderCommand, message) => {
    splitOnto(1, into, { files: [notes], folders: [photos] });
    bridge.answer(fileCommand, success).answer(folderCommand, success);
    const shown = vi.spyOn(toasts, 'success');
    await transferToOtherPane(mode);
    expect(transfers()).toEqual([fileCommand, folderCommand]);
    expect(bridge.calls.find((c) => c.command === folderCommand)?.args).toMatchObject({
      folderPath: '/data/Library/photos',
      destination: { type: 'local', path: '/data/Library/sub' },
    });
    expect(shown).toHaveBeenCalledWith(message);
  });

  it('copies a folder selected alone', async () => {
    splitOnto(1, into, { files: [], folders: [photos] });
    bridge.answer('copy_folder_to', success);
    await transferToOtherPane('copy');
    expect(transfers()).toEqual(['copy_folder_to']);
  });

  it('asks for a selection when nothing is selected', async () => {
    splitOnto(1, into, { files: [], folders: [] });
    const info = vi.spyOn(toasts, 'info');
    await transferToOtherPane('copy');
    expect(transfers()).toEqual([]);
    expect(info).toHaveBeenCalledWith('Select items to copy');
  });
});
