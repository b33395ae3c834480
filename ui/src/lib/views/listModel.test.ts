import { describe, expect, it } from 'vitest';

import { indexedFile } from '../../test/listingFixtures';

import { captureDeletionSuccessor, resolveDeletionSuccessor } from './deleteSuccessor';
import { PARENT_DIR_KEY, selectionKeyOf, toDisplayFile, type DisplayItem } from './displayItem';
import { DRAG_IMAGE, fileKindOf, isArchiveFile } from './fileKinds';
import { allKeys, NO_KEYS, rangeKeys, rowsOf } from './rowsAccessor';
import { CLEARED, clickKind, clickSelection, extendSelection, moveSelection, type SelectionState } from './selection';
import { sortDisplayItems } from './sortItems';

const file = (id: number, name: string, size = 0, modifiedAt = 0): DisplayItem => ({
  type: 'file',
  file: toDisplayFile(indexedFile(id, name, { size, modifiedAt })),
  fileIndex: id,
});
const folder = (name: string): DisplayItem => ({
  type: 'folder',
  path: `/src/${name}`,
  name,
  depth: 0,
  isExpanded: false,
  childCount: 0,
  sourceId: null,
});
const names = (items: DisplayItem[]) =>
  items.map((i) => (i.type === 'folder' ? `${i.name}/` : i.type === 'file' ? i.file.name : i.type));

const keys = (n: number) => rowsOf(Array.from({ length: n }, (_, i) => `file:${i + 1}`));
const state = (s: Partial<SelectionState>): SelectionState => ({ ...CLEARED, ...s });
const sel = (s: SelectionState) => [...s.selection].sort();

describe('selection keys', () => {
  it.each<[string, DisplayItem, string | null]>([
    ['a file', file(5, 'a.txt'), 'file:5'],
    ['a placeholder file', file(0, 'a.txt'), null],
    ['a folder', folder('docs'), 'folder:/src/docs'],
    ['the parent row', { type: 'parent-directory' }, PARENT_DIR_KEY],
    ['a skeleton', { type: 'skeleton', fileIndex: 3 }, null],
  ])('%s', (_name, item, key) => {
    expect(selectionKeyOf(item)).toBe(key);
  });
});

describe('mouse selection', () => {
  const range = (from: number, to: number) => rangeKeys(keys(10), from, to);

  it.each<[string, SelectionState, Parameters<typeof clickSelection>[1], number, string[], number]>([
    // name, before, click, row, selection after, anchor after
    [
      'a plain click selects only the row',
      state({ selection: new Set(['file:1']), lastSelectedIndex: 0 }),
      'plain',
      4,
      ['file:5'],
      4,
    ],
    ['shift without an earlier click selects only the row', state({}), 'range', 3, ['file:4'], 3],
    [
      'shift adds the range to what is selected',
      state({ selection: new Set(['file:9']), lastSelectedIndex: 1 }),
      'range',
      3,
      ['file:2', 'file:3', 'file:4', 'file:9'],
      3,
    ],
    [
      'toggle adds an absent row',
      state({ selection: new Set(['file:1']), lastSelectedIndex: 0 }),
      'toggle',
      2,
      ['file:1', 'file:3'],
      2,
    ],
    ['toggle removes a present row', state({ selection: new Set(['file:1', 'file:3']) }), 'toggle', 2, ['file:1'], 2],
  ])('%s', (_name, before, kind, row, after, anchor) => {
    const next = clickSelection(before, kind, `file:${row + 1}`, row, range);
    expect(sel(next)).toEqual(after.sort());
    expect(next.lastSelectedIndex).toBe(anchor);
  });

  it('anchors shift at the row a toggle click chose', () => {
    const toggled = clickSelection(
      state({ selection: new Set(['file:1']), lastSelectedIndex: 0 }),
      'toggle',
      'file:6',
      5,
      range,
    );
    expect(sel(clickSelection(toggled, 'range', 'file:8', 7, range))).toEqual(['file:1', 'file:6', 'file:7', 'file:8']);
  });

  it('takes Control as the toggle modifier off macOS and Command on it', () => {
    expect(clickKind({ shiftKey: false, metaKey: false, ctrlKey: true }, false)).toBe('toggle');
    expect(clickKind({ shiftKey: false, metaKey: true, ctrlKey: false }, false)).toBe('plain');
    expect(clickKind({ shiftKey: false, metaKey: true, ctrlKey: false }, true)).toBe('toggle');
    expect(clickKind({ shiftKey: true, metaKey: false, ctrlKey: true }, false)).toBe('range');
  });
});

describe('keyboard selection', () => {
  it.each<[string, number, number, number]>([
    // name, current row, step, target
    ['down with nothing selected takes the first row', -1, 1, 0],
    ['up with nothing selected takes the last row', -1, -1, 4],
    ['down at the end stays', 4, 1, 4],
    ['up at the top stays', 0, -1, 0],
    ['down moves one row', 2, 1, 3],
  ])('%s', (_name, current, step, target) => {
    const moved = moveSelection(state({ selectedDisplayIndex: current }), keys(5), step);
    expect(moved.target).toBe(target);
    expect(sel(moved.state)).toEqual([`file:${target + 1}`]);
  });

  it('extends without ever removing a row reached', () => {
    const rows = keys(6);
    let s = moveSelection(CLEARED, rows, 1).state;
    s = moveSelection(s, rows, 1).state; // row 1
    s = extendSelection(s, rows, 1).state;
    s = extendSelection(s, rows, 1).state;
    expect(sel(s)).toEqual(['file:2', 'file:3', 'file:4']);
    s = extendSelection(s, rows, -1).state;
    expect(sel(s)).toEqual(['file:2', 'file:3', 'file:4']);
    expect(s.selectedDisplayIndex).toBe(2);
  });

  it('selects every row but the parent, and nothing inside a bundle', () => {
    expect(allKeys(rowsOf([PARENT_DIR_KEY, 'folder:/a', null, 'file:3']))).toEqual(['folder:/a', 'file:3']);
    expect(allKeys(NO_KEYS)).toEqual([]);
  });
});

describe('deletion successor', () => {
  const listing = (ids: number[]) => rowsOf(ids.map((id) => `file:${id}`));

  it.each<[string, number[], number[], number, number[], string | null]>([
    // name, rows before, deleted ids, anchor, rows after the refresh, selected
    ['the middle moves to the row after the block', [1, 2, 3, 4, 5], [2, 3], 1, [1, 4, 5], 'file:4'],
    ['the end moves to the row before the block', [1, 2, 3, 4, 5], [4, 5], 3, [1, 2, 3], 'file:3'],
    ['an anchor past the block still finds it', [1, 2, 3, 4, 5], [2], 4, [1, 3, 4, 5], 'file:3'],
  ])('%s', (_name, before, deleted, anchor, after, selected) => {
    const intent = captureDeletionSuccessor(listing(before), { fileIds: deleted, folderPaths: [] }, anchor);
    expect(intent).not.toBeNull();
    const decision = resolveDeletionSuccessor(intent!, listing(after), after.length, after.length);
    expect(decision).toEqual({ type: 'select', key: selected, index: after.indexOf(Number(selected!.slice(5))) });
  });

  it('waits while deleted rows are still listed, and drops the intent for an emptied listing', () => {
    const intent = captureDeletionSuccessor(listing([1, 2, 3]), { fileIds: [2], folderPaths: [] }, 1)!;
    expect(resolveDeletionSuccessor(intent, listing([1, 2, 3]), 3, 3)).toEqual({ type: 'wait' });
    expect(resolveDeletionSuccessor(intent, listing([]), 0, 0)).toEqual({ type: 'drop' });
    expect(resolveDeletionSuccessor(intent, listing([]), 0, 40)).toEqual({ type: 'wait' });
  });

  it('captures nothing when every row went, or none of the deleted rows is near', () => {
    expect(captureDeletionSuccessor(listing([1, 2]), { fileIds: [1, 2], folderPaths: [] }, 0)).toBeNull();
    expect(captureDeletionSuccessor(listing([1, 2]), { fileIds: [9], folderPaths: [] }, 0)).toBeNull();
  });

  it('never proposes the parent row and follows folders by path', () => {
    const rows = rowsOf([PARENT_DIR_KEY, 'folder:/a', 'file:1']);
    const intent = captureDeletionSuccessor(rows, { fileIds: [1], folderPaths: [] }, 2)!;
    expect(intent.candidates).toEqual(['folder:/a']);
  });
});

describe('client sort', () => {
  const items = [
    folder('beta'),
    folder('Alpha'),
    file(1, 'b.txt', 30, 5),
    file(2, 'a.txt', 10, 9),
    file(3, 'c.txt', 20, 1),
  ];

  it.each<[string, Parameters<typeof sortDisplayItems>[1], 'asc' | 'desc', string[]]>([
    ['by name mixes folders and files', 'name', 'asc', ['a.txt', 'Alpha/', 'b.txt', 'beta/', 'c.txt']],
    ['by size puts folders first by name', 'size', 'asc', ['Alpha/', 'beta/', 'a.txt', 'c.txt', 'b.txt']],
    [
      'by size descending puts folders last in reverse name order',
      'size',
      'desc',
      ['b.txt', 'c.txt', 'a.txt', 'beta/', 'Alpha/'],
    ],
    ['by date oldest first', 'modified_at', 'asc', ['Alpha/', 'beta/', 'c.txt', 'b.txt', 'a.txt']],
    ['by label falls back to names', 'color_label', 'asc', ['a.txt', 'Alpha/', 'b.txt', 'beta/', 'c.txt']],
  ])('%s', (_name, column, direction, expected) => {
    expect(names(sortDisplayItems(items, column, direction))).toEqual(expected);
  });

  it('keeps names that differ only in case in their native order', () => {
    const pair = [file(1, 'report.TXT'), file(2, 'Report.txt')];
    expect(names(sortDisplayItems(pair, 'name', 'asc'))).toEqual(['report.TXT', 'Report.txt']);
    expect(names(sortDisplayItems([...pair].reverse(), 'name', 'asc'))).toEqual(['Report.txt', 'report.TXT']);
  });
});

describe('file kinds and archives', () => {
  const display = (name: string, archiveId: number | null = null) => toDisplayFile(indexedFile(1, name, { archiveId }));

  it.each<[string, boolean, string]>([
    ['backup.tar.gz', true, 'drag-file-archive.png'],
    ['pack.zip', true, 'drag-file-archive.png'],
    ['Pack.TGZ', true, 'drag-file-archive.png'],
    ['photo.gz', false, 'drag-file-archive.png'],
    ['old.rar', false, 'drag-file-archive.png'],
    ['notes.MD', false, 'drag-file-text.png'],
    ['data.json', false, 'drag-file-json.png'],
    ['store.sqlite3', false, 'drag-database.png'],
    ['README', false, 'drag-file.png'],
  ])('%s', (name, archive, drag) => {
    const d = display(name);
    expect(isArchiveFile(d)).toBe(archive);
    expect(DRAG_IMAGE[fileKindOf(d.type)]).toBe(drag);
  });

  it('never opens an archive member as an archive', () => {
    expect(isArchiveFile(display('inner.zip', 7))).toBe(false);
  });

  it('names a file without extension FILE and keeps a remote file with its source', () => {
    expect(display('README').type).toBe('FILE');
    expect(toDisplayFile(indexedFile(3, 'a.txt', { remoteId: 'r1', sourceId: 9 })).cloudSourceId).toBe(9);
    expect(display('a.txt').cloudSourceId).toBeNull();
  });
});
