import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  closeActiveTab,
  closeTabInPane,
  moveActiveTab,
  newTab,
  nextTab,
  openSplit,
  previousTab,
  selectTabInPane,
  switchPane,
  switchToTabNumber,
  toggleSplit,
} from '$lib/page/tabOperations';

import { paneStore } from './panes.svelte';
import { NO_LOCATION_ERROR, tabStore } from './tabs.svelte';
import type { PaneId, TabLocation } from './tabTypes';

const source = (sourceId: number, folderPath?: string): TabLocation =>
  folderPath ? { type: 'source', sourceId, folderPath } : { type: 'source', sourceId };
const scope = (scopeId: number): TabLocation => ({ type: 'scope', scopeId });

/** Tab ids of a pane in position order. */
const row = (pane: PaneId = 'left') => tabStore.getTabsForPane(pane).map((t) => t.id);
const positions = (pane: PaneId = 'left') => tabStore.getTabsForPane(pane).map((t) => t.position);

/** Three tabs A, B, C at sources 1, 2, 3 in the single pane, C active. */
function threeTabs() {
  const a = tabStore.createTab({ location: source(1) });
  const b = tabStore.createTab({ location: source(2) });
  const c = tabStore.createTab({ location: source(3) });
  return { a, b, c };
}

let stopListening: () => void = () => {};
beforeEach(() => {
  tabStore.clearAll();
  paneStore.reset();
});
afterEach(() => {
  stopListening();
  vi.restoreAllMocks();
});

describe('creating tabs', () => {
  it('refuses a tab without a location when none is active', () => {
    expect(() => tabStore.createTab()).toThrow(NO_LOCATION_ERROR);
  });

  it('copies the active tab for the same location but starts a listing afresh', () => {
    const first = tabStore.createTab({ location: source(1) });
    tabStore.updateTabState(first, {
      viewMode: 'grid',
      navigationPath: [{ type: 'folder', name: 'X', path: '/r/X' }],
      filters: { sourceIds: [1], typeFilters: ['pdf'] },
      selection: new Set(['file:4']),
      selectedDisplayIndex: 3,
      scrollPosition: 120,
    });
    const copy = tabStore.getTabState(tabStore.createTab())!;
    expect(copy.location).toEqual(source(1));
    expect([copy.viewMode, copy.navigationPath.map((s) => s.name), copy.filters.typeFilters]).toEqual([
      'grid',
      ['X'],
      ['pdf'],
    ]);
    expect([copy.selection.size, copy.selectedDisplayIndex, copy.scrollPosition, copy.error]).toEqual([0, -1, 0, null]);

    const other = tabStore.getTabState(tabStore.createTab({ location: source(2) }))!;
    expect([other.viewMode, other.navigationPath, other.filters]).toEqual([
      'folder',
      [],
      { sourceIds: [], typeFilters: [] },
    ]);
  });

  it('gives every tab a UUID and the next position of its own pane', () => {
    const { a, b } = threeTabs();
    const r = tabStore.createTab({ location: source(4), paneId: 'right', makeActive: false });
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a).not.toBe(b);
    expect(positions('left')).toEqual([0, 1, 2]);
    expect(tabStore.tabs.get(r)!.position).toBe(0);
  });
});

describe('closing tabs', () => {
  it.each([
    { closing: 'b', active: 'b', then: 'a' },
    { closing: 'a', active: 'a', then: 'b' },
    { closing: 'c', active: 'c', then: 'b' },
    { closing: 'a', active: 'c', then: 'c' },
  ] as const)('closing $closing while $active is active leaves $then active', ({ closing, active, then }) => {
    const ids = threeTabs();
    tabStore.switchToTab(ids[active]);
    expect(tabStore.closeTab(ids[closing])).toBe(true);
    expect(tabStore.activeTabId).toBe(ids[then]);
    expect(positions()).toEqual([0, 1]);
  });

  it('refuses the last tab and unknown ids', () => {
    const only = tabStore.createTab({ location: source(1) });
    expect(tabStore.closeTab(only)).toBe(false);
    expect(tabStore.closeTab('nope')).toBe(false);
    expect(tabStore.tabCount).toBe(1);
  });
});

describe('tab order', () => {
  it('cycles, jumps by number and does nothing past the count', () => {
    const { a, b, c } = threeTabs();
    nextTab();
    expect(tabStore.activeTabId).toBe(a);
    previousTab();
    expect(tabStore.activeTabId).toBe(c);
    switchToTabNumber(2);
    expect(tabStore.activeTabId).toBe(b);
    switchToTabNumber(5);
    expect(tabStore.activeTabId).toBe(b);
  });

  it('moves the active tab among its neighbours and stops at the ends', () => {
    const { a, b, c } = threeTabs();
    moveActiveTab('right');
    expect(row()).toEqual([a, b, c]);
    moveActiveTab('left');
    moveActiveTab('left');
    moveActiveTab('left');
    expect(row()).toEqual([c, a, b]);
    tabStore.reorderTabs([b, c, a].map((id) => tabStore.tabs.get(id)!));
    expect(row()).toEqual([b, c, a]);
  });

  it('keeps positions unique per pane and never moves a tab into the other pane', () => {
    const { a, b } = threeTabs();
    tabStore.switchToTab(a);
    openSplit();
    const right = row('right');
    newTab(); // left is active: a new tab of the left pane
    selectTabInPane(right[0], 'right');
    newTab(); // right is active now: a new tab beside the one in use
    expect(tabStore.getTabCountForPane('left')).toBe(4);
    expect(tabStore.getTabCountForPane('right')).toBe(2);
    const rightRow = row('right');
    tabStore.moveTab(rightRow[0], 'left');
    tabStore.moveTab(rightRow[1], 'right');
    expect(row('right')).toEqual(rightRow);
    tabStore.moveTab(b, 'right');
    for (const pane of ['left', 'right'] as const) {
      expect(new Set(positions(pane)).size).toBe(tabStore.getTabCountForPane(pane));
      expect(positions(pane)).toEqual([...positions(pane)].sort());
    }
    expect(tabStore.tabs.get(rightRow[0])!.paneId).toBe('right');
  });
});

describe('split view', () => {
  it('opens with a copy of the active source tab in the right pane, the left pane active', () => {
    const { c } = threeTabs();
    toggleSplit();
    expect(paneStore.splitEnabled).toBe(true);
    expect(paneStore.activePaneId).toBe('left');
    expect(paneStore.activeTabIds.left).toBe(c);
    const [right] = tabStore.getTabsForPane('right');
    expect(right.state.location).toEqual(source(3));
    expect(paneStore.activeTabIds.right).toBe(right.id);
  });

  it('does not open at a scope', () => {
    tabStore.createTab({ location: scope(5) });
    openSplit();
    expect(paneStore.splitEnabled).toBe(false);
  });

  it.each([
    { how: 'the close key in the right pane', close: () => closeActiveTab() },
    { how: 'the right tab bar', close: () => closeTabInPane(tabStore.getTabsForPane('right')[0].id, 'right') },
  ])('ends when the right pane loses its only tab through $how', ({ close }) => {
    const { a, b, c } = threeTabs();
    openSplit();
    switchPane();
    expect(paneStore.activePaneId).toBe('right');
    close();
    expect(paneStore.splitEnabled).toBe(false);
    expect(row('left')).toEqual([a, b, c]);
    expect(tabStore.getTabsForPane('right')).toEqual([]);
    expect(tabStore.activeTabId).toBe(c);
  });

  it('closing split keeps the active pane and its active tab', () => {
    threeTabs();
    openSplit();
    switchPane();
    const rightTab = paneStore.activeTabIds.right;
    toggleSplit();
    expect(paneStore.splitEnabled).toBe(false);
    expect(row()).toEqual([rightTab]);
    expect(tabStore.activeTabId).toBe(rightTab);
  });

  it('takes the newly active pane own view mode, filters and path', () => {
    const seen: Array<[string | undefined, string | null]> = [];
    stopListening = tabStore.onTabSwitch((state, previous) => seen.push([state?.viewMode, previous]));
    const left = tabStore.createTab({ location: source(1) });
    openSplit();
    const right = paneStore.activeTabIds.right!;
    tabStore.updateTabState(right, { viewMode: 'grid', filters: { sourceIds: [1], typeFilters: ['txt'] } });
    seen.length = 0;
    selectTabInPane(right, 'right');
    expect(seen).toEqual([['grid', left]]);
    expect(tabStore.getActiveTabState()!.filters.typeFilters).toEqual(['txt']);
    expect(tabStore.getTabState(left)!.filters.typeFilters).toEqual([]);
  });
});

describe('tab errors', () => {
  it('marks every tab at a removed source and starts one afresh elsewhere', () => {
    const a = tabStore.createTab({ location: source(7) });
    tabStore.updateTabState(a, { navigationPath: [{ type: 'folder', name: 'x', path: '/x' }], totalCount: 9 });
    const b = tabStore.createTab({ location: source(7, '/x') });
    const c = tabStore.createTab({ location: scope(2) });
    tabStore.setSourceUnavailable(7, 'Source "Photos" is no longer available');
    tabStore.setScopeDeleted(2, 'Scope "Big" has been deleted');
    expect([a, b].map((id) => tabStore.getTabState(id)!.error)).toEqual([
      { type: 'source_unavailable', message: 'Source "Photos" is no longer available' },
      { type: 'source_unavailable', message: 'Source "Photos" is no longer available' },
    ]);
    expect(tabStore.getTabState(c)!.error!.type).toBe('scope_deleted');
    tabStore.clearTabError(a, source(1));
    const cleared = tabStore.getTabState(a)!;
    expect([cleared.location, cleared.error, cleared.navigationPath, cleared.totalCount]).toEqual([
      source(1),
      null,
      [],
      0,
    ]);
  });
});

describe('listeners', () => {
  it('a throwing tab-switch listener leaves the others running', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: string[] = [];
    const stops = [
      tabStore.onTabSwitch(() => {
        throw new Error('boom');
      }),
      tabStore.onTabSwitch((state) => seen.push(state!.viewMode)),
    ];
    stopListening = () => stops.forEach((s) => s());
    const first = tabStore.createTab({ location: source(1) });
    tabStore.createTab({ location: source(2) });
    tabStore.switchToTab(first);
    expect(seen).toEqual(['folder', 'folder', 'folder']);
    expect(error).toHaveBeenCalledWith('Tab switch callback error:', expect.any(Error));
  });
});

describe('panes', () => {
  it.each([
    [-40, 20],
    [19.5, 20],
    [63, 63],
    [95, 80],
  ])('keeps the divider at %d within 20..80 (%d)', (asked, kept) => {
    paneStore.setDividerPosition(asked);
    expect(paneStore.dividerPosition).toBe(kept);
  });

  it('showing the preview pane ends split view; split view hides it', () => {
    threeTabs();
    paneStore.showPreviewPane();
    openSplit();
    expect([paneStore.splitEnabled, paneStore.previewPaneVisible]).toEqual([true, false]);
    paneStore.showPreviewPane();
    expect([paneStore.splitEnabled, paneStore.previewPaneVisible]).toEqual([false, true]);
    paneStore.setPreviewPaneWidth(50);
    expect(paneStore.previewPaneWidth).toBe(200);
  });
});
