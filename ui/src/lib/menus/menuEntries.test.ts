import { describe, expect, it } from 'vitest';

import { menuEntries, type MenuAction, type MenuOptions } from './menuEntries';

const all: MenuAction[] = [
  'onOpen',
  'onPreview',
  'onTagFiles',
  'onCopyPath',
  'onCopy',
  'onCut',
  'onPaste',
  'onMoveTo',
  'onRename',
  'onBatchRename',
  'onDelete',
  'onReveal',
  'onShare',
];
const actions = (list: MenuAction[] = all) => Object.fromEntries(list.map((a) => [a, () => {}]));
const labels = (o: Partial<MenuOptions>) =>
  menuEntries({ itemType: 'file', actions: actions(), ...o }).map((e) =>
    e.kind === 'entry' ? e.label + (e.disabled ? ' [off]' : '') : e.kind,
  );

describe('context menu entries', () => {
  it('five selected files: counts on the entries, batch rename, no rename, share disabled', () => {
    expect(
      labels({ selectionCount: 5, hasClipboardFiles: true, clipboardFileCount: 2, clipboardOperation: 'cut' }),
    ).toEqual([
      'Open File',
      'Preview',
      'Tags...',
      'Copy Path',
      'Copy(5)',
      'Cut(5)',
      'Move Here(2)',
      'Move To...(5)',
      'Batch Rename (5)...',
      'separator',
      'Delete(5)',
      'separator',
      'Reveal in File Manager',
      'Share (one file at a time) [off]',
    ]);
  });

  it('an archive member offers nothing that changes files', () => {
    const shown = labels({ itemType: 'archived-file', isArchiveContent: true, hasClipboardFiles: true });
    for (const label of ['Copy', 'Cut', 'Paste Here', 'Move To...', 'Delete']) expect(shown).not.toContain(label);
  });

  it('inside a package the notice comes first', () => {
    expect(labels({ isBundleContent: true, actions: actions(['onOpen', 'onReveal']) })[0]).toBe('notice');
  });

  it('a folder never shows Share, and shows Share only with its separator when Reveal is absent', () => {
    expect(labels({ itemType: 'folder' })).not.toContain('Share');
    expect(labels({ actions: actions(['onOpen', 'onShare']) })).toEqual(['Open File', 'separator', 'Share']);
  });

  it('colour labels lead a file menu that names files', () => {
    expect(labels({ hasColorLabels: true, actions: actions(['onOpen']) })).toEqual(['labels', 'Open File']);
  });
});
