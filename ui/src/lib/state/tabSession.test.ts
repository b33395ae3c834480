import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { TabSnapshot } from '$lib/bridge';
import { openSplit } from '$lib/page/tabOperations';

import { bridge } from '../../test/fakeBridge';

import { enterFolder } from './navigation.svelte';
import { paneStore } from './panes.svelte';
import { settings } from './settings.svelte';
import { loadTabSession, saveTabSession, startSessionAutosave, tabSnapshots } from './tabSession.svelte';
import { tabStore } from './tabs.svelte';

const snapshot = (over: Partial<TabSnapshot>): TabSnapshot => ({
  id: crypto.randomUUID(),
  position: 0,
  location_type: 'source',
  location_id: 1,
  folder_path: null,
  view_mode: 'grid',
  sort_column: 'size',
  sort_direction: 'desc',
  filter_criteria: null,
  navigation_path: null,
  is_active: false,
  pane_id: 'left',
  column_path: null,
  column_selections: null,
  column_focus_index: null,
  ...over,
});

beforeEach(() => {
  tabStore.clearAll();
  paneStore.reset();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  settings.defaultSourceView.current = 'folder';
});

describe('saving the session', () => {
  it('writes one snapshot per tab with its location, path and filters only when they filter', async () => {
    const first = tabStore.createTab({ location: { type: 'source', sourceId: 4, folderPath: '/d/x' } });
    enterFolder('/d/x/y', 'y');
    tabStore.createTab({ location: { type: 'scope', scopeId: 9 } });
    tabStore.updateActiveTabState({ filters: { sourceIds: [], typeFilters: ['md'] } });
    tabStore.switchToTab(first);
    bridge.answer('save_tab_session', null);
    await saveTabSession();
    const [{ tabs }] = bridge.calls.map((c) => c.args) as Array<{ tabs: TabSnapshot[] }>;
    expect(
      tabs.map((t) => [t.location_type, t.location_id, t.folder_path, t.is_active, t.pane_id, t.position]),
    ).toEqual([
      ['source', 4, '/d/x', true, 'left', 0],
      ['scope', 9, null, false, 'left', 1],
    ]);
    expect(JSON.parse(tabs[0].navigation_path!)).toEqual([{ type: 'folder', name: 'y', path: '/d/x/y' }]);
    expect([tabs[0].filter_criteria, JSON.parse(tabs[1].filter_criteria!)]).toEqual([
      null,
      { sourceIds: [], typeFilters: ['md'] },
    ]);
    expect([tabs[0].column_path, tabs[0].column_focus_index]).toEqual([null, null]);
  });

  it('saves 500 ms after the last change, never an empty set', async () => {
    vi.useFakeTimers();
    bridge.answer('save_tab_session', null).answer('save_pane_state', null);
    const autosave = startSessionAutosave();
    await vi.advanceTimersByTimeAsync(600);
    expect(bridge.commands()).toEqual([]);
    tabStore.createTab({ location: { type: 'source', sourceId: 1 } });
    await vi.advanceTimersByTimeAsync(300);
    enterFolder('/a', 'a');
    await vi.advanceTimersByTimeAsync(300);
    expect(bridge.commands()).toEqual([]);
    await vi.advanceTimersByTimeAsync(300);
    expect(bridge.commands()).toEqual(['save_tab_session', 'save_pane_state']);
    autosave.stop();
  });
});

describe('restoring the session', () => {
  it('rebuilds the tabs with the default view and sort and makes the stored active tab active', async () => {
    settings.defaultSourceView.current = 'column';
    const active = snapshot({
      position: 1,
      location_id: 2,
      is_active: true,
      navigation_path: JSON.stringify([{ type: 'folder', name: 'a', path: '/a' }]),
    });
    bridge.answer('load_tab_session', [
      snapshot({ position: 0, filter_criteria: '{"sourceIds":[1],"typeFilters":["pdf"]}' }),
      active,
    ]);
    const seen: Array<string | null> = [];
    const stop = tabStore.onTabSwitch((state, previous) => seen.push(`${state?.location.type}:${previous}`));
    expect(await loadTabSession()).toBe(true);
    stop();
    expect(tabStore.activeTabId).toBe(active.id);
    expect(tabStore.tabsArray.map((t) => [t.state.viewMode, t.state.sortColumn, t.state.filters.typeFilters])).toEqual([
      ['column', 'name', ['pdf']],
      ['column', 'name', []],
    ]);
    expect(tabStore.getActiveTabState()!.navigationPath.map((s) => s.name)).toEqual(['a']);
    expect(seen).toEqual(['source:null']);
  });

  it('restores a split view with each pane at its own tabs', async () => {
    const right = snapshot({ pane_id: 'right', location_id: 3, is_active: true });
    bridge.answer('load_pane_state', { split_enabled: true, active_pane: 'left', divider_position: 30 });
    bridge.answer('load_tab_session', [snapshot({}), right]);
    await paneStore.load();
    await loadTabSession();
    expect([paneStore.splitEnabled, paneStore.activePaneId, paneStore.dividerPosition]).toEqual([true, 'right', 30]);
    expect(tabStore.activeTabId).toBe(right.id);
    expect(tabStore.getTabCountForPane('left')).toBe(1);
  });

  it('brings a split whose right pane comes back empty into one pane', async () => {
    bridge.answer('load_pane_state', { split_enabled: true, active_pane: 'right', divider_position: 50 });
    bridge.answer('load_tab_session', [snapshot({ position: 0 }), snapshot({ position: 1, is_active: true })]);
    await paneStore.load();
    await loadTabSession();
    expect([paneStore.splitEnabled, paneStore.activePaneId, tabStore.getTabCountForPane('left')]).toEqual([
      false,
      'left',
      2,
    ]);
  });

  it.each([
    { what: 'an empty session', answer: (b: typeof bridge) => b.answer('load_tab_session', []) },
    { what: 'a failing read', answer: (b: typeof bridge) => b.fail('load_tab_session', 'Failed to load tabs: disk') },
  ])('changes nothing after $what', async ({ answer }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const kept = tabStore.createTab({ location: { type: 'source', sourceId: 1 } });
    answer(bridge);
    expect(await loadTabSession()).toBe(false);
    expect([tabStore.tabCount, tabStore.activeTabId]).toEqual([1, kept]);
  });

  it('leaves out tabs whose source or scope is gone, and restores nothing when none is left', async () => {
    const kept = snapshot({ position: 1, location_id: 2 });
    const stored = [
      snapshot({ position: 0, location_id: 9, is_active: true }),
      kept,
      snapshot({ location_type: 'scope', location_id: 4 }),
    ];
    bridge.answer('load_tab_session', stored);
    expect(await loadTabSession((l) => l.type === 'source' && l.sourceId === 2)).toBe(true);
    expect([tabStore.tabsArray.map((t) => [t.id, t.position]), tabStore.activeTabId]).toEqual([
      [[kept.id, 0]],
      kept.id,
    ]);
    expect(await loadTabSession(() => false)).toBe(false);
    expect(tabStore.tabCount).toBe(1);
  });

  it('a saved session reads back as it was written', async () => {
    tabStore.createTab({ location: { type: 'source', sourceId: 1 } });
    openSplit();
    tabStore.createTab({ location: { type: 'source', sourceId: 2 }, paneId: 'right', makeActive: false });
    const written = tabSnapshots();
    tabStore.clearAll();
    paneStore.reset();
    bridge.answer('load_pane_state', { split_enabled: true, active_pane: 'left', divider_position: 50 });
    bridge.answer('load_tab_session', written);
    await paneStore.load();
    await loadTabSession();
    expect(tabSnapshots()).toEqual(written);
  });
});
