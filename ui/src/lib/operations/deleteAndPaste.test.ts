import { afterEach, describe, expect, it, vi } from 'vitest';

import type { CloudSource, NetworkSource, OperationResult } from '$lib/bridge';
import { clipboard } from '$lib/state/clipboard.svelte';
import { deleteConfirmStore } from '$lib/operations/deleteConfirm.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { bridge } from '../../test/fakeBridge';
import { localSource } from '../../test/listingFixtures';

import { deleteItems, type DeleteRequest } from './deleteFlow';
import { deleteConfirmText } from './deletionFate';
import { pasteDestination } from './pasteDestination';
import { emptyAreaPasteLabel, paste, pasteEntryLabel, selectionCountText } from './paste';
import { crossSourceStore } from '$lib/state/conflicts.svelte';
import { sources } from '$lib/state/sources.svelte';
import type { FolderRef } from './items';

const share: NetworkSource = {
  id: 8,
  name: 'Share',
  type: 'network',
  protocol: 'webdav',
  displayEndpoint: 'h',
  fileCount: 0,
  lastSyncedAt: null,
  createdAt: 0,
  ignorePatterns: [],
  syncStatus: 'idle',
};
const drive: CloudSource = {
  id: 7,
  name: 'Drop',
  type: 'cloud',
  provider: 'dropbox',
  accountId: 'acc',
  email: null,
  fileCount: 0,
  lastSyncedAt: null,
  createdAt: 0,
  ignorePatterns: [],
  syncStatus: 'idle',
};
const library = localSource(1, 0, '/data/Library');

function request(patch: Partial<DeleteRequest>): DeleteRequest & { refreshed: () => number } {
  let refreshes = 0;
  return {
    folders: [],
    files: [],
    allSources: [library, share],
    shownBy: null,
    resolveFolderSource: () => null,
    onRefresh: () => refreshes++,
    onClearSelection: vi.fn(),
    onSelectSuccessor: vi.fn(),
    refreshed: () => refreshes,
    ...patch,
  };
}

/** Runs a deletion and answers its confirmation. */
async function deleteConfirmed(req: DeleteRequest, confirm = true) {
  const running = deleteItems(req);
  await vi.waitFor(() => expect(deleteConfirmStore.current).not.toBeNull());
  if (confirm) deleteConfirmStore.confirm();
  else deleteConfirmStore.cancel();
  return running;
}

const files = (...ids: number[]) => ids.map((id) => ({ id, name: `f${id}` }));
const ok = (n: number): OperationResult => ({ type: 'success', filesProcessed: n, newFileIds: [] });

afterEach(() => {
  vi.restoreAllMocks();
  sources.current = [];
  crossSourceStore.cancel();
  deleteConfirmStore.cancel();
  clipboard.clear();
});

describe('deleting', () => {
  it('a source root is taken out with the Sources message; only the file is deleted, after confirmation', async () => {
    const error = vi.spyOn(toasts, 'error');
    bridge.answer('delete_files', ok(1));
    const root: FolderRef = { path: '/data/Library/', name: 'Library', isCloud: false };
    const result = await deleteConfirmed(request({ folders: [root], files: files(5) }));
    expect(error).toHaveBeenCalledWith('"Library" is one of your Sources. To stop using it, remove it under Sources.');
    expect(bridge.commands()).toEqual(['delete_files']);
    expect(result).toMatchObject({ confirmed: true, filesDeleted: 1 });
  });

  it('deleting only source roots asks nothing and sends nothing', async () => {
    const result = await deleteItems(
      request({ folders: [{ path: '/cloud-source/8', name: 'Share', isCloud: false }] }),
    );
    expect(result.confirmed).toBe(false);
    expect(deleteConfirmStore.current).toBeNull();
    expect(bridge.commands()).toEqual([]);
  });

  it('a file and a share folder answering "not_found" both count as deleted', async () => {
    const success = vi.spyOn(toasts, 'success');
    bridge.answer('delete_files', ok(1)).answer('delete_network_folder', { type: 'not_found' });
    const req = request({
      shownBy: share,
      files: files(1),
      folders: [{ path: '/photos', name: 'photos', isCloud: false, sourceId: 8 }],
      resolveFolderSource: () => ({ id: 8, kind: 'network' }),
    });
    await deleteConfirmed(req);
    expect(success).toHaveBeenCalledWith('Deleted 1 folder and 1 file');
    expect(req.onSelectSuccessor).toHaveBeenCalled();
    expect(req.refreshed()).toBe(1);
  });

  it('two failures of one reason are reported once, and the selection is cleared', async () => {
    const info = vi.spyOn(toasts, 'info');
    bridge.answer('delete_files', {
      type: 'partial_success',
      filesProcessed: 1,
      failed: [
        { path: '/a', error: 'Permission denied' },
        { path: '/b', error: 'Permission denied' },
      ],
      newFileIds: [],
    });
    const req = request({ files: files(1, 2, 3) });
    await deleteConfirmed(req);
    expect(info).toHaveBeenCalledWith('Moved 1 file to trash. 2 files failed. Permission denied');
    expect(req.onClearSelection).toHaveBeenCalled();
  });

  const onedrive: CloudSource = { ...drive, id: 9, provider: 'onedrive' };
  it.each([
    [null, 'This file will be moved to the system trash.', 'Moved 2 files to trash'],
    [share, 'This file will be deleted permanently from the WebDAV share. This cannot be undone.', 'Deleted 2 files'],
    [
      { ...share, protocol: 's3' },
      'This file will be deleted permanently from the S3 bucket. This cannot be undone.',
      'Deleted 2 files',
    ],
    [
      drive,
      'This file will be deleted from Dropbox, which keeps deleted files for a time: they can be restored on dropbox.com.',
      'Deleted 2 files from Dropbox',
    ],
    [
      onedrive,
      'This file will be moved to the OneDrive recycle bin, which keeps them for a time.',
      'Moved 2 files to the OneDrive recycle bin',
    ],
  ])('items shown by %o are confirmed and reported by where they go', async (shownBy, text, summary) => {
    const success = vi.spyOn(toasts, 'success');
    bridge.answer('delete_files', ok(2));
    const running = deleteItems(request({ shownBy, files: files(1, 2) }));
    await vi.waitFor(() => expect(deleteConfirmStore.current).not.toBeNull());
    const { fate } = deleteConfirmStore.current!;
    expect(deleteConfirmText(1, 0, null, fate)).toBe(text);
    deleteConfirmStore.confirm();
    await running;
    expect(success).toHaveBeenCalledWith(summary);
  });

  it('a delete answering "conflicts" counts every item of it as failed', async () => {
    const error = vi.spyOn(toasts, 'error');
    bridge.answer('delete_files', { type: 'conflicts', conflicts: [], operationId: 'op' });
    const result = await deleteConfirmed(request({ files: files(1, 2) }));
    expect(result.filesFailed).toBe(2);
    expect(error).toHaveBeenCalledWith('Unexpected conflict response from delete');
  });

  it('one folder deleted reads "Folder moved to trash"; cancelling sends nothing', async () => {
    const success = vi.spyOn(toasts, 'success');
    bridge.answer('delete_folders', ok(1));
    const folder: FolderRef = { path: '/data/Library/Old', name: 'Old', isCloud: false };
    expect((await deleteConfirmed(request({ folders: [folder] }), false)).confirmed).toBe(false);
    expect(bridge.commands()).toEqual([]);
    await deleteConfirmed(request({ folders: [folder] }));
    expect(bridge.calls).toEqual([{ command: 'delete_folders', args: { folderPaths: ['/data/Library/Old'] } }]);
    expect(success).toHaveBeenCalledWith('Folder moved to trash');
  });

  it('a second delete of the same items while the first runs shares its result', async () => {
    let finish: (r: OperationResult) => void = () => {};
    bridge.answer('delete_files', () => new Promise((done) => (finish = done)));
    const first = deleteConfirmed(request({ files: files(9) }));
    await vi.waitFor(() => expect(bridge.commands()).toEqual(['delete_files']));
    const second = deleteConfirmed(request({ files: files(9) }));
    await vi.waitFor(() => expect(deleteConfirmStore.current).toBeNull());
    finish(ok(1));
    await Promise.all([first, second]);
    expect(bridge.commands()).toEqual(['delete_files']);
  });
});

describe('where a paste goes', () => {
  const contents = (...paths: string[]) => ({
    files: paths.map((path, i) => ({ id: i + 1, sourceId: 0, path, name: path, isCloud: false })),
    folders: [],
    operation: 'copy' as const,
  });
  const inFolder = [{ type: 'folder' as const, name: 'in', path: '/data/Library/in' }];

  it.each([
    [
      'no source',
      { source: null, viewMode: 'folder' as const, navigationPath: [] },
      null,
      'Select a destination to paste files',
    ],
    [
      'the folder shown',
      { source: library, viewMode: 'folder' as const, navigationPath: inFolder },
      null,
      { type: 'local', path: '/data/Library/in' },
    ],
    [
      'the root of the folder view',
      { source: library, viewMode: 'folder' as const, navigationPath: [] },
      contents('/data/Library/x/a'),
      { type: 'local', path: '/data/Library' },
    ],
    [
      'the list view: the one folder of the items',
      { source: library, viewMode: 'flat' as const, navigationPath: [] },
      contents('/data/Library/x/a', '/data/Library/x/b'),
      { type: 'local', path: '/data/Library/x' },
    ],
    [
      'the list view with items of two folders',
      { source: library, viewMode: 'flat' as const, navigationPath: [] },
      contents('/data/Library/x/a', '/data/Library/y/b'),
      { type: 'local', path: '/data/Library' },
    ],
    [
      'inside a package',
      {
        source: library,
        viewMode: 'folder' as const,
        navigationPath: [{ type: 'bundle' as const, name: 'A.app', path: '/data/Library/A.app' }],
      },
      null,
      "Can't paste inside a package",
    ],
    [
      'a share folder',
      {
        source: share,
        viewMode: 'folder' as const,
        navigationPath: [{ type: 'folder' as const, name: 'p', path: '/p' }],
      },
      null,
      { type: 'network', sourceId: 8, folderPath: '/p' },
    ],
    [
      'a drive root',
      { source: drive, viewMode: 'folder' as const, navigationPath: [] },
      null,
      { type: 'cloud', accountId: 'acc', folderId: 'root', folderPath: '/', provider: 'dropbox' },
    ],
    [
      'a drive folder',
      {
        source: drive,
        viewMode: 'grid' as const,
        navigationPath: [
          { type: 'cloud-folder' as const, name: 'd', path: '/d', cloudFolderId: 'id:3', cloudAccountId: 'acc' },
        ],
      },
      null,
      { type: 'cloud', accountId: 'acc', folderId: 'id:3', folderPath: '/d', provider: 'dropbox' },
    ],
  ])('%s', (_what, place, held, expected) => {
    expect(pasteDestination(place, held)).toEqual(expected);
  });
});

describe('pasting', () => {
  const local = (id: number) => ({ id, sourceId: 0, path: `/data/Library/f${id}`, name: `f${id}`, isCloud: false });
  const dropboxFolder = {
    type: 'cloud' as const,
    accountId: 'acc',
    provider: 'dropbox' as const,
    folderId: 'id:1',
    folderPath: '/in',
  };

  it('a cut into a drive asks first, names unknown sources "Unknown" and empties the clipboard', async () => {
    bridge.answer('move_files_to', { type: 'success', filesProcessed: 3, newFileIds: [] });
    clipboard.cut([local(1), local(2), local(3)]);
    const pasting = paste(dropboxFolder);
    await vi.waitFor(() => expect(crossSourceStore.current).not.toBeNull());
    expect(crossSourceStore.current).toMatchObject({
      sourceNames: ['Unknown'],
      destinationType: 'cloud',
      destinationName: '/in',
      fileCount: 3,
    });
    crossSourceStore.confirm();
    await pasting;
    expect(bridge.calls[0].args).toMatchObject({
      fileIds: [1, 2, 3],
      crossSourceConfirmed: true,
      destination: dropboxFolder,
    });
    expect(clipboard.current).toBeNull();
  });

  it('a copy pastes twice into two folders and stays on the clipboard', async () => {
    const success = vi.spyOn(toasts, 'success');
    bridge.answer('copy_files_to', { type: 'success', filesProcessed: 1, newFileIds: [] });
    clipboard.copy([local(1)]);
    await paste('/data/Library/a');
    await paste('/data/Library/b');
    expect(bridge.calls.map((c) => (c.args.destination as { path: string }).path)).toEqual([
      '/data/Library/a',
      '/data/Library/b',
    ]);
    expect(clipboard.current?.files).toHaveLength(1);
    expect(success).toHaveBeenCalledWith('Copied 1 file');
  });

  it('a cut of local files pasted into a share folder asks first; one within their source asks nothing', async () => {
    sources.current = [library, share];
    bridge.answer('move_files_to', { type: 'success', filesProcessed: 1, newFileIds: [] });
    clipboard.cut([local(1)]);
    const pasting = paste({ type: 'network', sourceId: 8, folderPath: '/inbox' });
    await vi.waitFor(() => expect(crossSourceStore.current).not.toBeNull());
    expect(crossSourceStore.current).toMatchObject({
      sourceNames: ['Source 1'],
      destinationType: 'network',
      destinationName: '/inbox',
    });
    crossSourceStore.confirm();
    await pasting;
    expect(bridge.calls[0].args).toMatchObject({
      crossSourceConfirmed: true,
      destination: { type: 'network', sourceId: 8 },
    });

    clipboard.cut([local(2)]);
    await paste('/data/Library/sub');
    expect(bridge.calls[1].args).toMatchObject({
      fileIds: [2],
      destination: { type: 'local', path: '/data/Library/sub' },
    });
  });

  it('a cut the user does not confirm moves nothing', async () => {
    clipboard.cut([local(1)]);
    const pasting = paste(dropboxFolder);
    await vi.waitFor(() => expect(crossSourceStore.current).not.toBeNull());
    crossSourceStore.cancel();
    await pasting;
    expect(bridge.commands()).toEqual([]);
    expect(clipboard.current).not.toBeNull();
  });
});

describe('clipboard texts', () => {
  it.each([
    [2, 0, '2 files'],
    [1, 0, '1 file'],
    [0, 1, '1 folder'],
    [2, 1, '3 items'],
  ])('%i files and %i folders read "%s"', (f, d, text) => {
    expect(selectionCountText(f, d)).toBe(text);
  });

  it('menus label the paste by what the clipboard holds', () => {
    const file = { id: 1, sourceId: 0, path: '/a', name: 'a', isCloud: false };
    const folder = { path: '/d', name: 'd', isCloud: false };
    expect(pasteEntryLabel({ files: [file], folders: [], operation: 'copy' })).toBe('Paste Here');
    expect(pasteEntryLabel({ files: [file, file], folders: [], operation: 'cut' })).toBe('Move Here(2)');
    expect(emptyAreaPasteLabel({ files: [file, file], folders: [folder], operation: 'copy' })).toBe(
      'Paste 2 files and 1 folder',
    );
    expect(emptyAreaPasteLabel({ files: [], folders: [folder, folder], operation: 'cut' })).toBe('Move 2 folders');
    expect(emptyAreaPasteLabel({ files: [file], folders: [], operation: 'copy' })).toBe('Paste Here');
  });
});
