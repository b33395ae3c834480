import { beforeEach, describe, expect, it, vi } from 'vitest';

import { openSplit } from '$lib/page/tabOperations';

import { HISTORY_LIMIT, takePendingRestore } from './history.svelte';
import {
  back,
  backDestination,
  backStack,
  canGoBack,
  canGoForward,
  canGoUp,
  enterArchive,
  enterFolder,
  forward,
  forwardDestination,
  goToRoot,
  goToSegment,
  goUp,
  navigationPath,
} from './navigation.svelte';
import { setNavigationAccessors, setRestoreHandlers } from './navigationLinks';
import { paneStore } from './panes.svelte';
import { tabStore } from './tabs.svelte';
import { currentView, setViewMode } from './viewMode.svelte';

const names = () => navigationPath.current.map((s) => s.name);
const state = () => tabStore.getActiveTabState()!;

let selected: { source: number | null; scope: number | null };
const handlers = {
  activateScopeById: vi.fn((id: number) => {
    selected = { source: null, scope: id };
    return true;
  }),
  applyFilters: vi.fn(),
  applyViewMode: vi.fn((mode) => setViewMode(mode)),
};

beforeEach(() => {
  tabStore.clearAll();
  paneStore.reset();
  selected = { source: 1, scope: null };
  vi.clearAllMocks();
  setNavigationAccessors({
    getSourceId: () => selected.source,
    getScopeId: () => selected.scope,
    setSourceId: (id) => {
      selected = { source: id, scope: null };
      if (id !== null) tabStore.updateActiveTabState({ location: { type: 'source', sourceId: id } });
    },
    setScopeId: (id) => (selected = { source: null, scope: id }),
  });
  setRestoreHandlers(handlers);
  tabStore.createTab({ location: { type: 'source', sourceId: 1 } });
});

describe('the navigation path', () => {
  it('enters, goes up and jumps to a segment, recording each real change', () => {
    enterFolder('/r/a', 'a');
    enterFolder('/r/a/b', 'b');
    enterArchive(9, '/r/a/b/z.zip', 'z.zip');
    expect(names()).toEqual(['a', 'b', 'z.zip']);
    expect(navigationPath.current[2]).toEqual({
      type: 'archive',
      archiveId: 9,
      name: 'z.zip',
      path: '/r/a/b/z.zip',
      internalPath: '',
    });
    goUp();
    expect(names()).toEqual(['a', 'b']);
    const recorded = backStack.current.length;
    goToSegment(1); // already the last one
    expect(backStack.current.length).toBe(recorded);
    goToSegment(0);
    expect([names(), backStack.current.length]).toEqual([['a'], recorded + 1]);
    goToRoot();
    expect([names(), canGoUp.current]).toEqual([[], false]);
    goUp();
    expect(backStack.current.length).toBe(recorded + 2);
  });

  it('keeps the last 50 entries of 51 and forgets the forward stack on a new step', async () => {
    for (let i = 0; i <= HISTORY_LIMIT; i++) enterFolder(`/r/${i}`, `f${i}`);
    expect(backStack.current.length).toBe(HISTORY_LIMIT);
    expect(backStack.current[0].navigationPath.map((s) => s.name)).toEqual(['f0']);
    await back();
    expect([canGoForward.current, forwardDestination.current]).toEqual([true, 'f50']);
    enterFolder('/r/new', 'new');
    expect(canGoForward.current).toBe(false);
  });

  it('names where back and forward go, null for a location root', async () => {
    enterFolder('/r/Reports', 'Reports');
    expect([canGoBack.current, backDestination.current]).toEqual([true, null]);
    enterFolder('/r/Reports/2024', '2024');
    expect(backDestination.current).toBe('Reports');
    expect(await back()).toBe(true);
    expect(names()).toEqual(['Reports']);
    expect(await forward()).toBe(true);
    expect(names()).toEqual(['Reports', '2024']);
    expect(await forward()).toBe(false);
  });
});

describe('restoring a snapshot', () => {
  it('puts back path, view mode and filters, and leaves scroll and selection to the view', async () => {
    tabStore.updateActiveTabState({
      filters: { sourceIds: [1], typeFilters: ['pdf'], pathPrefixes: ['/r'] },
      selection: new Set(['file:3']),
    });
    enterFolder('/r/a', 'a');
    setViewMode('grid');
    tabStore.updateActiveTabState({ filters: { sourceIds: [], typeFilters: [] } });
    await back();
    expect(names()).toEqual([]);
    expect(handlers.applyViewMode).toHaveBeenLastCalledWith('folder');
    expect(handlers.applyFilters).toHaveBeenCalledWith({ sourceIds: [1], typeFilters: ['pdf'] });
    const pending = takePendingRestore(tabStore.activeTabId!);
    expect(pending?.selection).toEqual(['file:3']);
    expect(takePendingRestore(tabStore.activeTabId!)).toBeNull();
  });

  it('drops a selection of more than 1,000 keys but keeps the path', async () => {
    tabStore.updateActiveTabState({ selection: new Set(Array.from({ length: 1500 }, (_, i) => `file:${i}`)) });
    enterFolder('/r/a', 'a');
    await back();
    const pending = takePendingRestore(tabStore.activeTabId!)!;
    expect([pending.selection.length, pending.selectionTruncated, names()]).toEqual([0, true, []]);
  });

  it('switching to the flat list inside a folder records one entry already flat', async () => {
    enterFolder('/r/a', 'a');
    const before = backStack.current.length;
    setViewMode('flat');
    expect([names(), backStack.current.length, currentView.current]).toEqual([[], before + 1, 'flat']);
    expect(backStack.current.at(-1)!.viewMode).toBe('flat');
    await back();
    expect([names(), currentView.current]).toEqual([['a'], 'flat']);
  });

  it('goes back to the previous source, selecting it again', async () => {
    goToRoot(); // what selecting a source does first
    tabStore.updateActiveTabState({ location: { type: 'source', sourceId: 2 } });
    selected = { source: 2, scope: null };
    await back();
    expect([selected.source, state().location]).toEqual([1, { type: 'source', sourceId: 1 }]);
  });

  it('back in the inactive pane changes only that pane path', async () => {
    openSplit();
    const right = paneStore.activeTabIds.right!;
    enterFolder('/r/x', 'x', 'right');
    enterFolder('/r/x/y', 'y', 'right');
    await back('right');
    expect(tabStore.getTabState(right)!.navigationPath.map((s) => s.name)).toEqual(['x']);
    expect(names()).toEqual([]);
    expect(handlers.applyViewMode).not.toHaveBeenCalled();
  });
});
