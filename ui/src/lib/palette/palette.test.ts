import { describe, expect, it, vi } from 'vitest';

import type { Scope, Source } from '$lib/bridge';
import { DEFAULT_BINDINGS } from '$lib/keyboard/actions';
import { effectiveBindings } from '$lib/keyboard/keybindings';

import { fuzzyHighlight, fuzzyScore } from './fuzzy';
import { filterPaletteItems, PALETTE_COMMANDS, paletteItems, type PaletteContext } from './paletteCommands';
import { aliasTokens, searchShortcuts, shortcutCatalog } from './shortcutCatalog';

describe('fuzzy score', () => {
  it.each([
    ['sif', 'Show in Finder', 19],
    ['sif', 'Switch to Folder View', 16],
    ['tp', 'Toggle Preview Pane', 15],
    ['', 'anything', 0],
    ['SIF', 'show in finder', 19],
    ['t', 'Toggle', 11],
    ['o', 'Toggle', 1],
    ['tg', 'Toggle', 12],
    ['ab', 'a-b', 15],
    ['b', 'a/b', 4],
    ['xyz', 'Toggle', null],
    ['tpx', 'Toggle Preview Pane', null],
  ])('%j in %j scores %j', (query, text, score) => {
    expect(fuzzyScore(query, text)).toBe(score);
  });

  it('highlights the first matches as runs', () => {
    expect(fuzzyHighlight('tp', 'Toggle Preview')).toEqual([
      { text: 'T', highlight: true },
      { text: 'oggle ', highlight: false },
      { text: 'P', highlight: true },
      { text: 'review', highlight: false },
    ]);
    expect(fuzzyHighlight('zz', 'Toggle')).toEqual([{ text: 'Toggle', highlight: false }]);
  });
});

function context(over: Partial<PaletteContext> = {}): PaletteContext {
  const run = vi.fn();
  return {
    selectedFilePath: null,
    currentSourceId: null,
    hasActiveFilters: false,
    hasSelectedFiles: false,
    scopes: [{ id: 3, name: 'Invoices' } as Scope],
    sources: [{ id: 7, name: 'Photos', type: 'local' } as Source, { id: 8, name: 'Drive', type: 'cloud' } as Source],
    selectSource: run,
    activateScope: run,
    syncSource: run,
    syncAllSources: run,
    revealSelected: run,
    copySelectedPath: run,
    setView: run,
    openSaveScope: run,
    addFolder: run,
    connectOneDrive: run,
    connectDropbox: run,
    openPreferences: run,
    togglePreviewPane: run,
    tagFiles: run,
    manageTags: run,
    batchRename: run,
    canUndoBatchRename: false,
    undoBatchRename: run,
    sendFeedback: run,
    ...over,
  };
}

const ids = (c: PaletteContext, query = '') => filterPaletteItems(paletteItems(c), query).map((i) => i.id);

describe('the command palette', () => {
  it('lists scopes, sources, then the commands whose condition holds', () => {
    const listed = ids(context());
    expect(listed.slice(0, 3)).toEqual(['scope-3', 'source-7', 'source-8']);
    expect(listed).not.toContain('cmd-reindex-current');
    expect(listed).not.toContain('cmd-save-scope');
    expect(listed).not.toContain('cmd-reveal');
    expect(listed).not.toContain('cmd-tag-files');
    expect(listed).not.toContain('cmd-undo-batch-rename');
    expect(listed.length).toBe(3 + 12);
    const everything = ids(
      context({
        currentSourceId: 7,
        hasActiveFilters: true,
        selectedFilePath: '/p/a',
        hasSelectedFiles: true,
        canUndoBatchRename: true,
      }),
    );
    expect(everything.slice(3)).toEqual(PALETTE_COMMANDS.map((c) => c.id));
  });

  it('keeps category order and sorts by score within each', () => {
    expect(ids(context({ selectedFilePath: '/p/a' }), 'sif')).toEqual(['cmd-reveal', 'cmd-view-folder']);
    expect(ids(context(), 'tp')).toEqual(['cmd-toggle-preview', 'cmd-connect-dropbox']);
    expect(ids(context(), 'p')[0]).toBe('source-7');
    expect(ids(context(), 'qqq')).toEqual([]);
  });

  it('runs the chosen entry with its argument', () => {
    const c = context({ currentSourceId: 7 });
    const items = paletteItems(c);
    items.find((i) => i.id === 'source-8')!.run();
    items.find((i) => i.id === 'cmd-view-grid')!.run();
    items.find((i) => i.id === 'cmd-reindex-current')!.run();
    expect(vi.mocked(c.selectSource).mock.calls).toEqual([[8], ['grid'], [7]]);
    expect(items.find((i) => i.id === 'source-8')!.icon).toBe('cloud');
  });
});

describe('the shortcut catalogue', () => {
  const linux = shortcutCatalog(effectiveBindings(DEFAULT_BINDINGS, {}), false);
  const mac = shortcutCatalog(effectiveBindings(DEFAULT_BINDINGS, {}), true);
  const labels = (entries: typeof linux, query: string) => searchShortcuts(entries, query).map((e) => e.label);

  it('lists every action with its key, then the palette commands without one', () => {
    const newTab = linux.find((e) => e.id === 'newTab')!;
    expect([newTab.keyText, newTab.category, newTab.source]).toEqual(['Ctrl+T', 'tabs-panes', 'action']);
    expect(linux.find((e) => e.id === 'switchPane')!.keyText).toBe('');
    const palette = linux.filter((e) => e.source === 'palette');
    expect(palette.map((e) => e.id)).toEqual(PALETTE_COMMANDS.filter((c) => !c.action).map((c) => c.id));
    expect(palette.every((e) => e.binding === null && e.keyText === '')).toBe(true);
  });

  it.each([
    [mac, 'cmd+t'],
    [mac, '⌘t'],
    [linux, 'ctrl+t'],
    [linux, 'control t'],
  ])('finds New Tab by its key (%#)', (entries, query) => {
    expect(labels(entries, query)).toContain('New Tab');
  });

  it('spells modifiers both ways round and names special keys', () => {
    const tokens = aliasTokens({ key: 'ArrowLeft', modifiers: ['cmdOrCtrl', 'shift'] }, false);
    expect(tokens).toEqual(
      expect.arrayContaining(['ctrl+shift+arrowleft', 'shift+ctrl+left', 'control shift ←', '⌃⇧arrow left', 'left']),
    );
    expect(aliasTokens({ key: ' ' }, false)).toEqual(expect.arrayContaining(['space', 'spacebar']));
  });

  it('ranks a label match first and says when nothing matches', () => {
    expect(labels(linux, 'new tab')[0]).toBe('New Tab');
    expect(labels(linux, '   ')).toEqual([]);
    expect(labels(linux, 'zzzzqq')).toEqual([]);
  });
});
