import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CloudSource, Source } from '$lib/bridge';
import { registerViewHandle, type FileViewHandle } from '$lib/page/viewHandles';
import { dragState, type OsDragOut } from '$lib/state/dragState.svelte';
import type { PathSegment } from '$lib/state/navigationTypes';
import { paneStore } from '$lib/state/panes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import type { DisplayItem } from '$lib/views/displayItem';
import { bridge } from '../../test/fakeBridge';
import { localSource } from '../../test/listingFixtures';

import { resolveDropTarget } from './dropTarget';
import { classifyWindowDrag, type DragMoment } from './windowDragClass';
import { handleWindowDrag } from './windowDrop';
import { pagePoint } from './windowPoint';

const record = (paths: string[]): OsDragOut => ({
  fileIds: [1],
  paths,
  originDir: '/data',
  startedAt: Date.now(),
  copy: false,
});
const calm: DragMoment = { osDragOut: null, internalDragActive: false, gracePeriod: false };

describe('whose drag a window drag event is', () => {
  const cases: Array<[string, string[] | null, Partial<DragMoment>, ReturnType<typeof classifyWindowDrag>]> = [
    ['files of another program', ['/home/a.txt'], {}, 'external'],
    ['a move without paths', null, {}, 'external'],
    ['our files coming back, in any order', ['/b', '/a'], { osDragOut: record(['/a', '/b']) }, 'own'],
    [
      'our files coming back even during an internal drag',
      ['/a'],
      { osDragOut: record(['/a']), internalDragActive: true },
      'own',
    ],
    ['only some of our files', ['/a'], { osDragOut: record(['/a', '/b']) }, 'external'],
    ['the same count but another file', ['/a', '/c'], { osDragOut: record(['/a', '/b']) }, 'external'],
    ['a move without paths while our files are out', null, { osDragOut: record(['/a']) }, 'own'],
    ['anything while an internal drag runs', ['/home/a.txt'], { internalDragActive: true }, 'ignore'],
    ['anything within 300 ms of an internal drop', ['/home/a.txt'], { gracePeriod: true }, 'ignore'],
    [
      'no paths while an internal drag runs and our files are out',
      null,
      { osDragOut: record(['/a']), internalDragActive: true },
      'ignore',
    ],
  ];
  it.each(cases)('%s', (_what, paths, moment, expected) => {
    expect(classifyWindowDrag(paths, { ...calm, ...moment })).toBe(expected);
  });
});

describe('the page point of a window position', () => {
  const view = { windowInnerHeight: 624, innerWidth: 800, innerHeight: 600, devicePixelRatio: 1 };
  it.each([
    ['the menu bar above the page is taken off', { x: 100, y: 224 }, view, { x: 100, y: 200 }],
    [
      'an unknown window height leaves the point',
      { x: 100, y: 224 },
      { ...view, windowInnerHeight: null },
      { x: 100, y: 224 },
    ],
    [
      'a page taller than the window moves nothing',
      { x: 100, y: 224 },
      { ...view, windowInnerHeight: 500 },
      { x: 100, y: 224 },
    ],
    [
      'a physical point beyond the page is scaled back',
      { x: 1200, y: 824 },
      { ...view, devicePixelRatio: 2 },
      { x: 600, y: 400 },
    ],
    ['a point inside the page is not scaled', { x: 300, y: 224 }, { ...view, devicePixelRatio: 2 }, { x: 300, y: 200 }],
  ])('%s', (_what, position, metrics, expected) => {
    expect(pagePoint(position, metrics)).toEqual(expected);
  });
});

const drive: CloudSource = {
  id: 7,
  name: 'Drive',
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
const folderRow = (path: string, sourceId: number | null = null, cloudFolderId?: string): DisplayItem => ({
  type: 'folder',
  path,
  name: path.split('/').pop()!,
  depth: 0,
  isExpanded: false,
  childCount: 0,
  sourceId,
  cloudFolderId,
});
const fileRow: DisplayItem = { type: 'file', file: { id: 9 } } as unknown as DisplayItem;
const folderAt = (path: string): PathSegment => ({ type: 'folder', name: path.split('/').pop()!, path });
const bundleAt = (path: string): PathSegment => ({ type: 'bundle', name: 'App.app', path });
const archiveAt = (path: string): PathSegment => ({
  type: 'archive',
  name: 'a.zip',
  path,
  archiveId: 3,
  internalPath: '',
});
const cloudAt = (path: string, id: string): PathSegment => ({
  type: 'cloud-folder',
  name: 'c',
  path,
  cloudFolderId: id,
  cloudAccountId: 'acc',
});

/** One tab in the left pane at `sourceId`, at `nav`, whose rows are `rows`. */
function showTab(sourceId: number, nav: PathSegment[], rows: DisplayItem[] = []) {
  tabStore.createTab({ location: { type: 'source', sourceId } });
  tabStore.updateActiveTabState({ navigationPath: nav, viewMode: 'folder' });
  registerViewHandle('left', {
    getItemAtIndex: (i: number) => rows[i] ?? null,
    getColumnViewStore: () => null,
  } as unknown as FileViewHandle);
}

beforeEach(() => {
  sources.current = [localSource(1, 3, '/data'), localSource(2, 1, '/other'), drive];
});
afterEach(() => {
  tabStore.clearAll();
  paneStore.reset();
  sources.current = [];
  dragState.cancelDrag();
  dragState.hideScopeBlocked();
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  vi.restoreAllMocks();
});

describe('the folder a drop at a point goes to', () => {
  type Expect = { path: string; sourceId: number; kind: string; cloudFolderId?: string | null } | 'none';
  const cases: Array<[string, number, PathSegment[], DisplayItem[], number | null, Expect]> = [
    ['a folder row', 1, [], [folderRow('/data/inbox')], 0, { path: '/data/inbox', sourceId: 1, kind: 'folder-row' }],
    [
      'a source root row of a listing of several sources',
      1,
      [],
      [folderRow('/other', 2)],
      0,
      { path: '/other', sourceId: 2, kind: 'folder-row' },
    ],
    ['a folder row inside a package', 1, [bundleAt('/data/App.app')], [folderRow('/data/App.app/Contents')], 0, 'none'],
    [
      'the parent row one folder down',
      1,
      [folderAt('/data/a')],
      [{ type: 'parent-directory' }],
      0,
      { path: '/data', sourceId: 1, kind: 'parent-row' },
    ],
    [
      'the parent row two folders down',
      1,
      [folderAt('/data/a'), folderAt('/data/a/b')],
      [{ type: 'parent-directory' }],
      0,
      { path: '/data/a', sourceId: 1, kind: 'parent-row' },
    ],
    ['a file row at the root: the root', 1, [], [fileRow], 0, { path: '/data', sourceId: 1, kind: 'pane-background' }],
    [
      'the background of a folder',
      1,
      [folderAt('/data/a')],
      [],
      null,
      { path: '/data/a', sourceId: 1, kind: 'pane-background' },
    ],
    ['the inside of an archive', 1, [archiveAt('/data/a.zip')], [fileRow], 0, 'none'],
    [
      'a cloud folder',
      7,
      [cloudAt('/Docs', 'id-docs')],
      [],
      null,
      { path: '/Docs', sourceId: 7, kind: 'pane-background', cloudFolderId: 'id-docs' },
    ],
    [
      'a cloud drive at its root',
      7,
      [],
      [],
      null,
      { path: '/', sourceId: 7, kind: 'pane-background', cloudFolderId: 'root' },
    ],
    ['a source that is gone', 99, [], [], null, 'none'],
  ];
  it.each(cases)('%s', (_what, sourceId, nav, rows, rowIndex, expected) => {
    showTab(sourceId, nav, rows);
    const resolved = resolveDropTarget({ pane: 'left', rowIndex, column: null });
    if (expected === 'none') return expect(resolved.type).toBe('none');
    expect(resolved.type).toBe('folder');
    if (resolved.type !== 'folder') return;
    expect(resolved.target).toMatchObject(expected);
  });

  it('a scope is blocked, and no pane is nowhere', () => {
    tabStore.createTab({ location: { type: 'scope', scopeId: 4 } });
    expect(resolveDropTarget({ pane: 'left', rowIndex: null, column: null }).type).toBe('scope-blocked');
    expect(resolveDropTarget({ pane: null, rowIndex: null, column: null }).type).toBe('none');
  });
});

describe('a drop of outside files on the window', () => {
  const at = { x: 10, y: 10 };
  /** The element under any point is the row of `rowIndex` in the left pane, or its background. */
  function pointAt(rowIndex: number | null) {
    const pane = document.createElement('div');
    pane.setAttribute('data-pane-id', 'left');
    const row = document.createElement('div');
    row.setAttribute('role', 'row');
    row.setAttribute('data-index', String(rowIndex ?? 0));
    pane.appendChild(row);
    document.body.appendChild(pane);
    document.elementFromPoint = vi.fn(() => (rowIndex === null ? pane : row));
  }
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.answer('plugin:window|inner_size', { width: 800, height: 600 }).answer('plugin:window|scale_factor', 1);
  });
  afterEach(() => {
    document.body.innerHTML = '';
  });
  const until = (check: () => void) => vi.waitFor(check, { timeout: 2000 });
  const toastTexts = () => toasts.current.map((t) => `${t.type}: ${t.message}`);

  it('shows the overlay while it hovers and lights the folder row under the pointer', () => {
    showTab(1, [], [folderRow('/data/inbox')]);
    pointAt(0);
    handleWindowDrag('enter', ['/home/u/a.txt'], at);
    expect(dragState.externalDragHovering).toBe(true);
    expect(document.querySelector('[role="row"]')?.hasAttribute('data-drop-highlight')).toBe(true);
    handleWindowDrag('leave', null, null);
    expect(dragState.externalDragHovering).toBe(false);
    expect(document.querySelector('[role="row"]')?.hasAttribute('data-drop-highlight')).toBe(false);
  });

  it('copies the files into the folder row under the point and selects what arrived', async () => {
    showTab(1, [], [folderRow('/data/inbox')]);
    pointAt(0);
    bridge.answer('copy_external_files', { type: 'success', filesProcessed: 2, newFileIds: [41, 42] });
    handleWindowDrag('enter', ['/home/u/a.txt', '/home/u/b.txt'], at);
    handleWindowDrag('drop', ['/home/u/a.txt', '/home/u/b.txt'], at);
    expect(dragState.externalDragHovering).toBe(false);
    await until(() => expect(toastTexts()).toContain('success: Copied 2 files'));
    expect(bridge.calls.find((c) => c.command === 'copy_external_files')?.args).toEqual({
      sourcePaths: ['/home/u/a.txt', '/home/u/b.txt'],
      destinationPath: '/data/inbox',
    });
    expect([...tabStore.activeTab!.state.selection]).toEqual(['file:41', 'file:42']);
  });

  it('uploads to a cloud folder and shows what the native side answers', async () => {
    showTab(7, [cloudAt('/Docs', 'id-docs')]);
    pointAt(null);
    handleWindowDrag('drop', ['/home/u/a.txt'], at);
    await until(() => expect(toastTexts()).toContain('error: Command upload_external_files not found'));
    expect(bridge.calls.find((c) => c.command === 'upload_external_files')?.args).toEqual({
      sourcePaths: ['/home/u/a.txt'],
      accountId: 'acc',
      folderId: 'id-docs',
      folderPath: '/Docs',
      provider: 'dropbox',
    });
  });

  const refusals: Array<[string, () => void, string | 'dialog']> = [
    [
      'a scope opens the blocked-drop dialog',
      () => tabStore.createTab({ location: { type: 'scope', scopeId: 4 } }),
      'dialog',
    ],
    ['no source says to pick one', () => {}, 'error: Select a source to drop files into'],
    [
      'the inside of an archive takes nothing',
      () => showTab(1, [archiveAt('/data/a.zip')]),
      'error: Cannot drop files here',
    ],
  ];
  it.each(refusals)('%s', async (_what, arrange, expected) => {
    arrange();
    pointAt(null);
    handleWindowDrag('drop', ['/home/u/a.txt'], at);
    if (expected === 'dialog') await until(() => expect(dragState.showScopeBlockedDialog).toBe(true));
    else await until(() => expect(toastTexts()).toContain(expected));
    expect(bridge.commands().filter((c) => !c.startsWith('plugin:'))).toEqual([]);
  });

  it('is ignored right after an internal drop', async () => {
    showTab(1, []);
    pointAt(null);
    dragState.startInternalDrag([], 'left');
    dragState.completeDrag();
    handleWindowDrag('enter', ['/home/u/a.txt'], at);
    handleWindowDrag('drop', ['/home/u/a.txt'], at);
    await new Promise((done) => setTimeout(done, 50));
    expect(dragState.externalDragHovering).toBe(false);
    expect(bridge.commands()).toEqual([]);
  });
});
