import { describe, expect, it, vi } from 'vitest';

import { menuEntries } from '$lib/menus/menuEntries';
import { clipboard } from '$lib/state/clipboard.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { toDisplayFile, type DisplayItem } from '$lib/views/displayItem';

import { bridge } from '../../test/fakeBridge';
import { indexedFile, localSource } from '../../test/listingFixtures';
import { cloudSource, networkSource } from '../../test/sourceFixtures';
import { itemMenuFor, type ItemMenuView } from './itemMenu';

const file = (id: number, name: string, extra = {}) =>
  toDisplayFile(indexedFile(id, name, { path: `/r/${name}`, ...extra }));
const FILE: DisplayItem = { type: 'file', file: file(1, 'a.txt'), fileIndex: 0 };
const OTHER: DisplayItem = { type: 'file', file: file(2, 'b.txt'), fileIndex: 1 };
const FOLDER: DisplayItem = {
  type: 'folder',
  path: '/r/sub',
  name: 'sub',
  depth: 0,
  isExpanded: false,
  childCount: 0,
  sourceId: null,
};
const ARCHIVE: DisplayItem = {
  type: 'archive',
  archive: file(3, 'z.zip'),
  contentCount: null,
  isExpanded: false,
  isLoading: false,
  fileIndex: 2,
};
const MEMBER: DisplayItem = {
  type: 'archived-file',
  file: file(4, 'in.txt', { archiveId: 3, archivePath: 'in.txt' }),
  depth: 1,
};
const BUNDLE: DisplayItem = { type: 'bundle', file: file(5, 'App.app'), fileIndex: 3 };

function view(selected: DisplayItem[], extra: Partial<ItemMenuView> = {}): ItemMenuView {
  const nothing = () => {};
  return {
    place: 'column',
    paneId: 'left',
    source: localSource(1, 3, '/r'),
    selectedItems: () => selected,
    insideBundle: false,
    shareAvailable: false,
    open: nothing,
    showPackageContents: nothing,
    startRename: nothing,
    clearSelection: nothing,
    refresh: nothing,
    captureDeleteSuccessor: () => nothing,
    showProperties: nothing,
    ...extra,
  };
}

function labels(item: DisplayItem, v: ItemMenuView): string[] {
  const menu = itemMenuFor(item, v)!;
  return menuEntries({ ...menu, hasColorLabels: (menu.colorLabelFileIds?.length ?? 0) > 0 })
    .filter((e) => e.kind !== 'separator')
    .map((e) => (e.kind === 'entry' ? e.label : e.kind));
}

const TAIL = ['Reveal in File Manager', 'Properties'];
const CHANGES = ['Copy', 'Cut', 'Move To...'];

describe('the column and grid menus', () => {
  it.each<[string, DisplayItem, ItemMenuView, string[]]>([
    [
      'a file',
      FILE,
      view([FILE]),
      ['labels', 'Open File', 'Preview', 'Copy Path', ...CHANGES, 'Rename', 'Delete', ...TAIL],
    ],
    ['a folder: no rename', FOLDER, view([FOLDER]), ['Open', 'Preview', 'Copy Path', ...CHANGES, 'Delete', ...TAIL]],
    [
      'an archive: its contents, not Open',
      ARCHIVE,
      view([ARCHIVE]),
      ['View Contents...', 'Preview', 'Copy Path', ...CHANGES, 'Rename', 'Delete', ...TAIL],
    ],
    [
      'an archive member: nothing that changes files',
      MEMBER,
      view([MEMBER]),
      ['Open File', 'Preview', 'Copy Path', ...TAIL],
    ],
    [
      'a bundle',
      BUNDLE,
      view([BUNDLE]),
      ['Open', 'Show Bundle Contents', 'Preview', 'Copy Path', ...CHANGES, 'Rename', 'Delete', ...TAIL],
    ],
    [
      'inside a bundle: the notice, nothing that changes files',
      FILE,
      view([FILE], { insideBundle: true }),
      ['notice', 'Open File', 'Preview', 'Copy Path', ...TAIL],
    ],
    [
      'two selected files: counts and batch rename',
      FILE,
      view([FILE, OTHER]),
      [
        'labels',
        'Open File',
        'Preview',
        'Copy Path',
        'Copy(2)',
        'Cut(2)',
        'Move To...(2)',
        'Batch Rename (2)...',
        'Delete(2)',
        ...TAIL,
      ],
    ],
  ])('%s', (_, item, v, expected) => {
    expect(labels(item, v)).toEqual(expected);
  });

  const SHARE_FILE: DisplayItem = {
    type: 'file',
    file: file(6, 'data.csv', { path: '/data.csv', remoteId: '/data.csv', sourceId: 3 }),
    fileIndex: 0,
  };
  const SHARE_FOLDER: DisplayItem = {
    ...FOLDER,
    path: '/cloud-source/3/Empty folder',
    name: 'Empty folder',
    sourceId: 3,
  } as DisplayItem;
  it.each<[string, DisplayItem, ItemMenuView]>([
    ['a share file', SHARE_FILE, view([SHARE_FILE], { source: networkSource(3, 'Team share') })],
    ['a share folder', SHARE_FOLDER, view([SHARE_FOLDER], { source: networkSource(3, 'Team share') })],
    ['a drive file', SHARE_FILE, view([SHARE_FILE], { source: cloudSource(3, 'Box') })],
  ])('%s offers no Reveal in File Manager: it is not on this computer', (_, item, v) => {
    expect(labels(item, v)).not.toContain('Reveal in File Manager');
    expect(labels(item, v)).toContain('Properties');
  });

  it('puts the selection on the clipboard with the count in the toast', () => {
    itemMenuFor(FILE, view([FILE, FOLDER]))!.actions.onCopy!();
    expect(clipboard.current).toMatchObject({ operation: 'copy' });
    expect(clipboard.count).toBe(2);
    expect(toasts.current.at(-1)?.message).toBe('Copied 2 items');
    itemMenuFor(FILE, view([FILE]))!.actions.onCut!();
    expect(toasts.current.at(-1)?.message).toBe('Ready to move');
  });

  it('labels the selected files, or the clicked one', () => {
    expect(itemMenuFor(FILE, view([FILE, OTHER, FOLDER]))!.colorLabelFileIds).toEqual([1, 2]);
    expect(itemMenuFor(FILE, view([FOLDER]))!.colorLabelFileIds).toEqual([1]);
  });
});

describe('the web link entries of a cloud file', () => {
  const CLOUD: DisplayItem = {
    type: 'file',
    file: file(6, 'a b.txt', { sourceId: 9, remoteId: 'id:6', path: '/Docs/a b.txt' }),
    fileIndex: 0,
  };

  it('appear only for files with a remote id', () => {
    expect(labels(CLOUD, view([CLOUD]))).toEqual(expect.arrayContaining(['Open in Browser', 'Copy Link']));
    expect(labels(FILE, view([FILE]))).not.toContain('Copy Link');
  });

  it('Copy Link puts the native link on the clipboard, or shows why not', async () => {
    bridge.answer('get_cloud_file_link', 'https://www.dropbox.test/home/Docs/a%20b.txt');
    bridge.answer('plugin:clipboard-manager|write_text', null);
    itemMenuFor(CLOUD, view([CLOUD]))!.actions.onCopyLink!();
    await vi.waitFor(() => expect(toasts.current.at(-1)?.message).toBe('Link copied to clipboard'));
    expect(bridge.calls.find((c) => c.command === 'get_cloud_file_link')?.args).toEqual({
      sourceId: 9,
      remoteId: 'id:6',
      path: '/Docs/a b.txt',
    });
    expect(bridge.calls.at(-1)).toEqual({
      command: 'plugin:clipboard-manager|write_text',
      args: { text: 'https://www.dropbox.test/home/Docs/a%20b.txt' },
    });

    bridge.fail('get_cloud_file_link', 'Session expired. Please re-authenticate.');
    itemMenuFor(CLOUD, view([CLOUD]))!.actions.onCopyLink!();
    await vi.waitFor(() => expect(toasts.current.at(-1)?.message).toBe('Session expired. Please re-authenticate.'));
  });
});
