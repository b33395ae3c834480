import { describe, expect, it, vi } from 'vitest';

import type { FolderContents } from '$lib/bridge';

import { bridge } from '../../../test/fakeBridge';
import { indexedFile, localSource } from '../../../test/listingFixtures';
import { ColumnStore } from './columnStore.svelte';

// A tree under /r: each folder lists its subfolders and files.
const TREE: Record<string, { folders: string[]; files: string[] }> = {
  '/r': { folders: ['a', 'b'], files: ['top.txt'] },
  '/r/a': { folders: ['a1', 'a2'], files: [] },
  '/r/a/a1': { folders: ['deep'], files: ['x.txt'] },
  '/r/a/a1/deep': { folders: [], files: ['y.txt'] },
  '/r/a/a2': { folders: [], files: ['z.pdf', 'w.txt'] },
  '/r/b': { folders: [], files: ['note.md'] },
};

let nextId = 100;
function contentsOf(folderPath: string): Promise<FolderContents> {
  const entry = TREE[folderPath];
  if (!entry) return Promise.reject(`Path not found: ${folderPath}`);
  const files = entry.files.map((name) =>
    indexedFile(nextId++, name, { path: `${folderPath}/${name}`, size: name.length }),
  );
  return Promise.resolve({ files, subfolders: entry.folders, cloudSubfolders: [], bundles: [] });
}

function answerTree(): void {
  bridge.answer('get_folder_contents', ({ folderPath }) => contentsOf(folderPath as string));
  bridge.answer('cancel_reads', null as never);
}

const settle = () =>
  vi
    .waitFor(() => expect(bridge.calls.length).toBeGreaterThan(0))
    .then(() => new Promise((done) => setTimeout(done, 0)));
const names = (store: ColumnStore) => store.columns.map((c) => c.folderName);
const rowNames = (store: ColumnStore, column: number) =>
  store.columns[column].displayItems.map((item) =>
    item.type === 'folder' ? item.name : item.type === 'file' ? item.file.name : item.type,
  );
const listed = () => bridge.calls.filter((c) => c.command === 'get_folder_contents').map((c) => c.args.folderPath);

async function storeAt(savedPath: string[] | null = null) {
  answerTree();
  const store = new ColumnStore();
  store.initialize(1, '/r', 'name', 'asc', savedPath);
  await settle();
  await vi.waitFor(() => expect(store.columns.every((c) => !c.isLoading)).toBe(true));
  return store;
}

const loaded = (store: ColumnStore) => vi.waitFor(() => expect(store.columns.every((c) => !c.isLoading)).toBe(true));

describe('the column store', () => {
  it('opens a folder to the right, replacing the columns after it, and selects its first row', async () => {
    const store = await storeAt(['/r', '/r/a', '/r/a/a1', '/r/a/a1/deep']);
    expect(names(store)).toEqual(['r', 'a', 'a1', 'deep']);
    store.selectItem(1, 1);
    store.openFolderItem(1, store.columns[1].displayItems[1] as never);
    await loaded(store);
    expect(names(store)).toEqual(['r', 'a', 'a2']);
    expect(rowNames(store, 2)).toEqual(['w.txt', 'z.pdf']);
    expect(store.columns[2].selectedIndices).toEqual([0]);
    expect(store.focusedColumnIndex).toBe(2);
    // Its first row is a file, so the preview column shows.
    expect(store.previewColumnVisible).toBe(true);
  });

  it('a click on a folder selects it and lists it beside, with nothing selected there; Right goes into it', async () => {
    const store = await storeAt(['/r', '/r/a']);
    store.clickFolderRow(1, 1);
    await loaded(store);
    expect(names(store)).toEqual(['r', 'a', 'a2']);
    expect(store.columns.map((c) => c.selectedIndices)).toEqual([[], [1], []]);
    // What rename, copy and delete act on: the clicked folder.
    expect(store.selectedItems()).toMatchObject([{ type: 'folder', name: 'a2' }]);
    expect(store.previewColumnVisible).toBe(false);

    const asked = listed().length;
    store.moveRight();
    expect(listed()).toHaveLength(asked);
    expect(store.focusedColumnIndex).toBe(2);
    expect(store.firstSelectedItem()).toMatchObject({ type: 'file', file: { name: 'w.txt' } });
    expect(store.previewColumnVisible).toBe(true);
  });

  it('records history before a click changes the selection, and goes back to the folder and file it showed', async () => {
    const store = await storeAt(['/r', '/r/a', '/r/a/a1']);
    store.selectItem(2, 1);
    expect(store.previewColumnVisible).toBe(true);
    const recorded: Array<ReturnType<ColumnStore['serializePath']>> = [];
    store.setOnBeforeNavigate(() => recorded.push(store.serializePath()));
    store.clickFolderRow(1, 1);
    await loaded(store);
    expect(recorded).toEqual([
      { columnPath: ['/r', '/r/a', '/r/a/a1'], columnSelections: [-1, -1, 1], columnFocusIndex: 2 },
    ]);

    const [before] = recorded;
    store.restorePath(before.columnPath, before.columnSelections, before.columnFocusIndex);
    await loaded(store);
    // The first two came with nothing selected in the record: each shows the folder the next column lists.
    expect(store.columns.map((c) => c.selectedIndices)).toEqual([[0], [0], [1]]);
    expect(store.firstSelectedItem()).toMatchObject({ type: 'file', file: { name: 'x.txt' } });
    expect(store.previewColumnVisible).toBe(true);
  });

  it('moves onto a folder without opening it; the right arrow opens it', async () => {
    const store = await storeAt();
    store.moveDown();
    expect(store.firstSelectedItem()).toMatchObject({ type: 'folder', name: 'a' });
    expect(names(store)).toEqual(['r']);
    store.moveRight();
    await loaded(store);
    expect(names(store)).toEqual(['r', 'a']);
    store.moveLeft();
    expect(store.focusedColumnIndex).toBe(0);
    expect(store.columns[1].selectedIndices).toEqual([]);
  });

  it('selecting a file drops the columns to its right and shows the preview column', async () => {
    const store = await storeAt(['/r', '/r/a']);
    store.selectItem(0, 2);
    expect(names(store)).toEqual(['r']);
    expect(store.previewColumnVisible).toBe(true);
    store.toggleSelect(0, 0);
    expect(store.columns[0].selectedIndices).toEqual([0, 2]);
    expect(store.previewColumnVisible).toBe(false);
  });

  it('restores a saved path as columns listed at once, with their rows selected and the saved column focused', async () => {
    answerTree();
    const waiting: Array<() => void> = [];
    bridge.answer(
      'get_folder_contents',
      ({ folderPath }) => new Promise((done) => waiting.push(() => done(contentsOf(folderPath as string)))),
    );
    const store = new ColumnStore();
    store.initialize(1, '/r', 'name', 'asc', ['/r', '/r/a', '/r/a/a2']);
    store.applySavedSelections([0, 1, 1], 1);
    // All three are asked for before any has answered.
    await vi.waitFor(() => expect(waiting).toHaveLength(3));
    expect(listed()).toEqual(['/r', '/r/a', '/r/a/a2']);
    waiting.forEach((release) => release());
    await loaded(store);
    expect(store.columns.map((c) => c.selectedIndices)).toEqual([[0], [1], [1]]);
    expect(store.focusedColumnIndex).toBe(1);
    expect(store.serializePath()).toEqual({
      columnPath: ['/r', '/r/a', '/r/a/a2'],
      columnSelections: [0, 1, 1],
      columnFocusIndex: 1,
    });
  });

  it('keeps widths within 120 and 600 px', async () => {
    const store = await storeAt();
    store.resizeColumn(0, 40);
    expect(store.columns[0].width).toBe(120);
    store.resizeColumn(0, 9000);
    expect(store.columns[0].width).toBe(600);
  });

  it('re-sorts every column without asking again', async () => {
    const store = await storeAt(['/r', '/r/a/a2']);
    const asked = bridge.calls.length;
    store.updateSort('name', 'desc');
    expect(rowNames(store, 1)).toEqual(['z.pdf', 'w.txt']);
    expect(rowNames(store, 0)).toEqual(['top.txt', 'b', 'a']);
    expect(bridge.calls.length).toBe(asked);
  });

  it('shows a failed listing, and lists it again on retry', async () => {
    const store = await storeAt(['/r', '/r/missing']);
    expect(store.columns[1]).toMatchObject({ isLoading: false, error: 'Path not found: /r/missing' });
    TREE['/r/missing'] = { folders: [], files: ['back.txt'] };
    store.refreshColumn(1);
    expect(store.columns[1].isLoading).toBe(true);
    await loaded(store);
    expect(store.columns[1].error).toBeNull();
    expect(rowNames(store, 1)).toEqual(['back.txt']);
    delete TREE['/r/missing'];
  });

  it('ignores a cancelled listing', async () => {
    answerTree();
    bridge.fail('get_folder_contents', 'READ_CANCELLED');
    const store = new ColumnStore();
    store.initialize(1, '/r', 'name', 'asc');
    await settle();
    expect(store.columns[0]).toMatchObject({ isLoading: true, error: null });
  });

  it('starts a location over several sources with a "Sources" column, and opens a root through its callback', async () => {
    answerTree();
    const store = new ColumnStore();
    const opened = vi.fn();
    store.setOnSourceRootOpen(opened);
    store.initializeMultiSource([1, 2], [localSource(2, 5, '/s2'), localSource(1, 3, '/r')], 'name', 'asc');
    expect(names(store)).toEqual(['Sources']);
    expect(bridge.calls).toEqual([]);
    const root = store.columns[0].displayItems[0];
    store.openFolderItem(0, root as never);
    expect(opened).toHaveBeenCalledWith(root);
    store.openSourceRoot(0, 1, '/r', 'Source 1', 'name', 'asc');
    await loaded(store);
    expect(names(store)).toEqual(['Sources', 'Source 1']);
    expect(rowNames(store, 1)).toEqual(['a', 'b', 'top.txt']);
  });

  it("lists a drive from the window's name of its root, then each folder by its id", async () => {
    const drive: Record<string, FolderContents> = {
      '/cloud-source/2': {
        files: [],
        subfolders: ['Photos'],
        cloudSubfolders: [{ name: 'Photos', id: '/Photos' }],
        bundles: [],
      },
      '/Photos': {
        files: [indexedFile(7, 'p.jpg', { path: '/Photos/p.jpg' })],
        subfolders: [],
        cloudSubfolders: [],
        bundles: [],
      },
    };
    bridge.answer(
      'get_folder_contents',
      ({ folderPath }) => drive[folderPath as string] ?? Promise.reject(`Path not found: ${folderPath}`),
    );
    bridge.answer('cancel_reads', null as never);
    const store = new ColumnStore();
    store.initialize(2, '/cloud-source/2', 'name', 'asc', null, { folderId: 'root', accountId: 'acct' });
    await settle();
    await loaded(store);
    expect(rowNames(store, 0)).toEqual(['Photos']);
    store.openFolderItem(0, store.columns[0].displayItems[0] as never);
    await loaded(store);
    expect(listed()).toEqual(['/cloud-source/2', '/Photos']);
    expect(store.columns[1]).toMatchObject({ cloudFolderId: '/Photos', error: null });
    expect(rowNames(store, 1)).toEqual(['p.jpg']);
  });

  it('extends the selection with Shift and arrows from the first selected row', async () => {
    const store = await storeAt();
    store.selectItem(0, 0);
    store.extendSelection(1);
    store.extendSelection(1);
    expect(store.columns[0].selectedIndices).toEqual([0, 1, 2]);
    store.selectAllInFocusedColumn();
    expect(store.selectedItems()).toHaveLength(3);
  });

  describe('after a deletion in the focused column', () => {
    // One folder whose rows keep their ids between listings; `gone` leaves the deleted ones out.
    let gone = new Set<string>();
    const FILES = ['a.txt', 'b.txt', 'c.txt', 'd.txt'].map((name, i) =>
      indexedFile(i + 1, name, { path: `/d/${name}` }),
    );
    async function folderStore(selected: number[]) {
      gone = new Set();
      bridge.answer('get_folder_contents', () =>
        Promise.resolve({
          files: FILES.filter((f) => !gone.has(f.name)),
          subfolders: [],
          cloudSubfolders: [],
          bundles: [],
        }),
      );
      bridge.answer('cancel_reads', null as never);
      const store = new ColumnStore();
      store.initialize(1, '/d', 'name', 'asc');
      await loaded(store);
      store.selectRange(0, selected[0], selected.at(-1)!);
      return store;
    }
    const deleting = (...names: string[]) => ({
      fileIds: FILES.filter((f) => names.includes(f.name)).map((f) => f.id),
      folderPaths: [],
    });

    it.each([
      ['the row after the deleted block', ['b.txt', 'c.txt'], [1, 2], 'd.txt'],
      ['the row before it at the end', ['d.txt'], [3], 'c.txt'],
    ])('selects %s once the column is listed without it', async (_, names, selected, expected) => {
      const store = await folderStore(selected);
      const arm = store.captureDeleteSuccessor(deleting(...names));
      store.clearFocusedSelection();
      // Armed before the listing without the rows arrives: it waits for it.
      arm();
      expect(store.selectedItems()).toEqual([]);
      names.forEach((n) => gone.add(n));
      store.refreshAllColumns();
      await loaded(store);
      expect(rowNames(store, 0)).not.toContain(names[0]);
      expect(store.selectedItems().map((i) => (i.type === 'file' ? i.file.name : i.type))).toEqual([expected]);
    });

    it('keeps the same rows selected when rows above them leave the listing', async () => {
      const store = await folderStore([2]);
      gone.add('a.txt');
      store.refreshAllColumns();
      await loaded(store);
      expect(store.columns[0].selectedIndices).toEqual([1]);
      expect(store.selectedItems()).toMatchObject([{ type: 'file', file: { name: 'c.txt' } }]);
    });

    it('drops the choice when the column is left empty', async () => {
      const store = await folderStore([0, 1, 2, 3]);
      const arm = store.captureDeleteSuccessor(deleting('a.txt', 'b.txt', 'c.txt'));
      arm();
      ['a.txt', 'b.txt', 'c.txt', 'd.txt'].forEach((n) => gone.add(n));
      store.refreshAllColumns();
      await loaded(store);
      // A later listing that shows the candidate again selects nothing.
      gone = new Set(['a.txt', 'b.txt', 'c.txt']);
      store.refreshAllColumns();
      await loaded(store);
      expect(store.selectedItems()).toEqual([]);
    });
  });
});
