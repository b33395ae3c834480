import { afterEach, describe, expect, it, vi } from 'vitest';

import type { CloudSource, ConflictInfo, NetworkSource, OperationResult, ResolutionMap } from '$lib/bridge';
import { crossSourceStore } from '$lib/state/conflicts.svelte';
import { sources } from '$lib/state/sources.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { bridge } from '../../test/fakeBridge';
import { localSource } from '../../test/listingFixtures';

import { runWithConflictResolution } from './conflictFlow';
import { destinationFor, rootPathOf } from './destinations';
import { alreadyThere, dropOntoFolder, folderDropRefusal, type FolderTarget } from './dropDispatch';
import { transferFolders } from './folderTransfer';
import { asTransferFile, asTransferFolder } from './items';
import { runBatchRename, undoableRename, undoLastBatchRename } from '$lib/rename/batchRenameRun';

const conflict = (name: string, dir = '/dst'): ConflictInfo => ({
  sourcePath: `/src/${name}`,
  destinationPath: `${dir}/${name}`,
  sourceSize: 1,
  sourceModified: 0,
  destinationSize: 1,
  destinationModified: 0,
  isFolder: false,
  canReplace: true,
});
const conflicts = (...list: ConflictInfo[]): OperationResult => ({
  type: 'conflicts',
  conflicts: list,
  operationId: 'op_1',
});
const success = (n = 1, newFileIds: number[] = []): OperationResult => ({
  type: 'success',
  filesProcessed: n,
  newFileIds,
});
const resolver = (answer: ResolutionMap | null) => ({
  requestResolution: vi.fn(async (_conflicts: ConflictInfo[]) => answer),
});

const cloud: CloudSource = {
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
const share: NetworkSource = {
  id: 8,
  name: 'Share',
  type: 'network',
  protocol: 's3',
  displayEndpoint: 'b',
  fileCount: 0,
  lastSyncedAt: null,
  createdAt: 0,
  ignorePatterns: [],
  syncStatus: 'idle',
};

afterEach(() => {
  vi.restoreAllMocks();
  crossSourceStore.cancel();
  sources.current = [];
});

describe('destinations by the kind of source', () => {
  it.each([
    ['no source', null, '/x', undefined, null],
    ['a local folder', localSource(1, 0, '/data'), '/data/in', undefined, { type: 'local', path: '/data/in' }],
    ['a share', share, '/photos', undefined, { type: 'network', sourceId: 8, folderPath: '/photos' }],
    [
      'a drive folder by its id',
      cloud,
      '/a',
      'id:9',
      { type: 'cloud', accountId: 'acc', provider: 'dropbox', folderId: 'id:9', folderPath: '/a' },
    ],
    [
      'a drive folder without an id uses the path',
      cloud,
      '/a',
      '',
      { type: 'cloud', accountId: 'acc', provider: 'dropbox', folderId: '/a', folderPath: '/a' },
    ],
  ])('%s', (_what, source, path, id, expected) => {
    expect(destinationFor(source, path, id)).toEqual(expected);
  });

  it('roots are the local folder or "/"', () => {
    expect([rootPathOf(localSource(1, 0, '/data')), rootPathOf(cloud), rootPathOf(share)]).toEqual(['/data', '/', '/']);
  });
});

describe('the conflict flow', () => {
  it('runs the same command again with the choices, once', async () => {
    const run = vi
      .fn<(map: ResolutionMap) => Promise<OperationResult>>()
      .mockResolvedValueOnce(conflicts(conflict('a.txt')))
      .mockResolvedValueOnce(success(2));
    const ask = resolver({ '/src/a.txt': 'keep_both' });
    expect(await runWithConflictResolution(run, ask)).toEqual(success(2));
    expect(run.mock.calls.map((c) => c[0])).toEqual([{}, { '/src/a.txt': 'keep_both' }]);
  });

  it.each([
    ['one file', [conflict('report.pdf')], '"report.pdf" still conflicts at the destination'],
    ['three files', [conflict('a'), conflict('b'), conflict('c')], '3 files still conflict at the destination'],
  ])('a second "conflicts" reply for %s becomes an error', async (_what, list, message) => {
    const run = vi.fn(async () => conflicts(...list));
    expect(await runWithConflictResolution(run, resolver({}))).toEqual({ type: 'error', message });
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('a cancelled dialog ends the flow without a second run', async () => {
    const run = vi.fn(async () => conflicts(conflict('a')));
    expect(await runWithConflictResolution(run, resolver(null))).toBeNull();
    expect(run).toHaveBeenCalledTimes(1);
  });
});

describe('folder transfers', () => {
  const folder = (name: string) => asTransferFolder({ path: `/src/${name}`, name, sourceId: 1, isCloud: false });
  const destination = { type: 'local' as const, path: '/dst' };

  it('shows ONE dialog for the conflicts of every folder and reruns each with its own choice', async () => {
    const calls: Array<Record<string, unknown>> = [];
    bridge.answer('copy_folder_to', (args) => {
      calls.push(args);
      const map = args.conflictResolutions as ResolutionMap;
      if (Object.keys(map).length) return success();
      return conflicts({
        ...conflict(String(args.folderPath).slice(5)),
        sourcePath: String(args.folderPath),
        isFolder: true,
      });
    });
    const ask = resolver({ '/src/A': 'keep_both', '/src/B': 'replace' });
    const outcome = await transferFolders(
      [folder('A'), asTransferFile({ id: 3, sourceId: 0, path: '/f', name: 'f', isCloud: false }), folder('B')],
      destination,
      'copy',
      ask,
    );
    expect(ask.requestResolution).toHaveBeenCalledTimes(1);
    expect(ask.requestResolution.mock.calls[0][0]).toHaveLength(2);
    expect(outcome).toEqual({ processed: 2, errors: [] });
    expect(calls.map((c) => c.conflictResolutions)).toEqual([
      {},
      {},
      { '/src/A': 'keep_both' },
      { '/src/B': 'replace' },
    ]);
  });

  it('names each failure after its folder', async () => {
    bridge.answer('move_folder_to', (args) =>
      args.folderPath === '/src/A'
        ? { type: 'partial_success', filesProcessed: 1, failed: [{ path: '/src/A/x', error: 'busy' }], newFileIds: [] }
        : Promise.reject('disk gone'),
    );
    expect(await transferFolders([folder('A'), folder('B')], destination, 'move', resolver({}))).toEqual({
      processed: 0,
      errors: ['"A": busy', '"B": disk gone'],
    });
  });
});

describe('drops onto a folder', () => {
  const target = (path: string, sourceId = 1): FolderTarget => ({ path, sourceId, kind: 'folder-row' });
  const dir = (path: string, sourceId = 1) =>
    asTransferFolder({ path, name: path.split('/').pop()!, sourceId, isCloud: false });

  it.each([
    ['onto itself', '/s/a', '/s/a', 'Cannot drop a folder onto itself'],
    ['into its own subfolder', '/s/a', '/s/a/b', 'Cannot move a folder into itself'],
    ['onto its own parent', '/s/a/b', '/s/a', 'Folder is already in this location'],
    ['a top-level folder onto "/"', '/a', '/', 'Folder is already in this location'],
    ['elsewhere', '/s/a', '/s/c', null],
  ])('a folder dropped %s', (_what, from, into, refusal) => {
    expect(folderDropRefusal(dir(from), target(into))).toBe(refusal);
  });

  it('a file dropped onto the folder it lies in does nothing at all', async () => {
    const file = asTransferFile({ id: 4, sourceId: 0, path: '/s/in/a.txt', name: 'a.txt', isCloud: false });
    expect(alreadyThere([file], target('/s/in/'))).toBe(true);
    const reload = vi.fn();
    await dropOntoFolder([file], target('/s/in'), localSource(1, 0, '/s'), 'move', { onNewFiles: vi.fn(), reload });
    expect(bridge.commands()).toEqual([]);
    expect(reload).not.toHaveBeenCalled();
  });

  it('moves files and folders with one toast and selects the new files', async () => {
    sources.current = [localSource(1, 0, '/s')];
    const shown = vi.spyOn(toasts, 'success');
    bridge.answer('move_files_to', success(1, [40])).answer('move_folder_to', success());
    const onNewFiles = vi.fn();
    const items = [
      asTransferFile({ id: 4, sourceId: 0, path: '/s/a.txt', name: 'a.txt', isCloud: false }),
      dir('/s/docs'),
    ];
    await dropOntoFolder(items, target('/s/out'), localSource(1, 0, '/s'), 'move', { onNewFiles, reload: vi.fn() });
    expect(bridge.calls[0]).toEqual({
      command: 'move_files_to',
      args: {
        fileIds: [4],
        destination: { type: 'local', path: '/s/out' },
        conflictResolutions: {},
        crossSourceConfirmed: true,
      },
    });
    expect(onNewFiles).toHaveBeenCalledWith([40]);
    expect(shown).toHaveBeenCalledWith('Moved 1 file and 1 folder');
    expect(crossSourceStore.current).toBeNull();
  });

  describe('into another source', () => {
    const items = () => [
      asTransferFile({ id: 4, sourceId: 0, path: '/s/a.txt', name: 'a.txt', isCloud: false }),
      dir('/s/docs'),
    ];
    const onShare = (): FolderTarget => ({ path: '/cloud-source/8/inbox', sourceId: 8, kind: 'folder-row' });
    const hooks = () => ({ onNewFiles: vi.fn(), reload: vi.fn() });

    it('a move asks first and, refused, sends nothing', async () => {
      sources.current = [localSource(1, 0, '/s'), share];
      const dropping = dropOntoFolder(items(), onShare(), share, 'move', hooks());
      await vi.waitFor(() => expect(crossSourceStore.current).not.toBeNull());
      expect(crossSourceStore.current).toMatchObject({
        sourceNames: ['Source 1'],
        destinationType: 'network',
        destinationName: '/inbox',
        fileCount: 1,
        folderCount: 1,
      });
      crossSourceStore.cancel();
      await dropping;
      expect(bridge.commands()).toEqual([]);
    });

    it('a confirmed move moves the files and the folder', async () => {
      sources.current = [localSource(1, 0, '/s'), share];
      bridge.answer('move_files_to', success()).answer('move_folder_to', success());
      const dropping = dropOntoFolder(items(), onShare(), share, 'move', hooks());
      await vi.waitFor(() => expect(crossSourceStore.current).not.toBeNull());
      crossSourceStore.confirm();
      await dropping;
      expect(bridge.commands()).toEqual(['move_files_to', 'move_folder_to']);
      expect(bridge.calls[0].args).toMatchObject({
        destination: { type: 'network', sourceId: 8, folderPath: '/cloud-source/8/inbox' },
        crossSourceConfirmed: true,
      });
    });

    it('a copy (Alt held) asks nothing', async () => {
      sources.current = [localSource(1, 0, '/s'), share];
      bridge.answer('copy_files_to', success()).answer('copy_folder_to', success());
      await dropOntoFolder(items(), onShare(), share, 'copy', hooks());
      expect(bridge.commands()).toEqual(['copy_files_to', 'copy_folder_to']);
    });
  });
});

describe('batch rename', () => {
  it('reports a partial rename for 10 s with Undo, and Undo runs under its own key', async () => {
    const show = vi.spyOn(toasts, 'show');
    bridge
      .answer('batch_rename', {
        type: 'partial_success',
        filesProcessed: 2,
        failed: [{ fileId: 3, error: 'taken' }],
        undoId: 'u1',
      })
      .answer('undo_batch_rename', { type: 'success', filesProcessed: 2, undoId: null });
    const hooks = { clearSelection: vi.fn(), refresh: vi.fn() };
    await runBatchRename(
      [
        { fileId: 1, newName: 'x' },
        { fileId: 2, newName: 'y' },
        { fileId: 3, newName: 'z' },
      ],
      hooks,
    );
    const [message, type, options] = show.mock.calls[0];
    expect([message, type, options?.duration, options?.action?.label]).toEqual([
      'Renamed 2 files, 1 failed',
      'error',
      10000,
      'Undo',
    ]);
    expect(hooks.clearSelection).toHaveBeenCalled();
    options!.action!.callback();
    await vi.waitFor(() => expect(show).toHaveBeenLastCalledWith('Undid batch rename (2 files)', 'success'));
    expect(bridge.calls.at(-1)).toEqual({ command: 'undo_batch_rename', args: { undoId: 'u1' } });
  });

  it('can still be undone once its toast is gone, once, and the next rename takes its place', async () => {
    const show = vi.spyOn(toasts, 'show');
    const hooks = { clearSelection: vi.fn(), refresh: vi.fn() };
    bridge.answer('batch_rename', { type: 'success', filesProcessed: 1, undoId: 'u7' });
    await runBatchRename([{ fileId: 1, newName: 'x' }], hooks);
    expect(undoableRename.current?.undoId).toBe('u7');
    bridge
      .answer('batch_rename', { type: 'success', filesProcessed: 1, undoId: 'u8' })
      .answer('undo_batch_rename', { type: 'success', filesProcessed: 1, undoId: null });
    await runBatchRename([{ fileId: 2, newName: 'y' }], hooks);
    expect(undoLastBatchRename()).toBe(true);
    await vi.waitFor(() => expect(show).toHaveBeenLastCalledWith('Undid batch rename (1 file)', 'success'));
    expect(bridge.calls.at(-1)).toEqual({ command: 'undo_batch_rename', args: { undoId: 'u8' } });
    expect(undoableRename.current).toBeNull();
    expect(undoLastBatchRename()).toBe(false);
  });

  it('an empty list sends nothing', async () => {
    await runBatchRename([], { clearSelection: vi.fn(), refresh: vi.fn() });
    expect(bridge.commands()).toEqual([]);
  });
});
