import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { bridge } from '../../test/fakeBridge';
import {
  activeFilters,
  addPathPrefix,
  clearAllFilters,
  filterSourceId,
  searchQueryValidity,
  setFiltersChangedHook,
  setFiltersClearedHook,
  setSearchText,
  setSourceFilter,
  setTagFilter,
  setTypeFilters,
  applyFilters,
} from './filters.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { tabStore } from '$lib/state/tabs.svelte';

beforeEach(() => {
  vi.useFakeTimers();
  tabStore.clearAll();
  paneStore.reset();
  tabStore.createTab({ location: { type: 'source', sourceId: 7 } });
  filterSourceId.current = 7;
  clearAllFilters();
});

afterEach(() => {
  setFiltersChangedHook(null);
  setFiltersClearedHook(null);
  vi.useRealTimers();
});

describe('the filter operations', () => {
  it('narrows to the shown source when a filter is chosen, but never through the source filter', () => {
    setTypeFilters(['pdf']);
    expect(activeFilters.current.sourceIds).toEqual([7]);
    setSourceFilter([]);
    expect(activeFilters.current.sourceIds).toEqual([]);
    expect(tabStore.getActiveTabState()?.filters.typeFilters).toEqual(['pdf']);
  });

  it('clears to the default record with no tag or label keys, and empties the validity', async () => {
    bridge.answer('validate_search_query', { state: 'incomplete', message: 'Incomplete query' });
    setTagFilter({ tagIds: [1], mode: 'or' });
    setSearchText('a AND');
    await vi.advanceTimersByTimeAsync(300);
    expect(searchQueryValidity.current.state).toBe('incomplete');
    clearAllFilters();
    expect(activeFilters.current).toEqual({ sourceIds: [], typeFilters: [] });
    expect(searchQueryValidity.current).toEqual({ state: 'empty', message: null });
  });

  it('runs the cleared hook before the changed hook, and neither for a whole record applied', () => {
    const order: string[] = [];
    setFiltersChangedHook(() => order.push('changed'));
    setFiltersClearedHook(() => order.push('cleared'));
    clearAllFilters();
    applyFilters({ sourceIds: [2], typeFilters: [] });
    addPathPrefix('/a');
    addPathPrefix('/a');
    expect(order).toEqual(['cleared', 'changed', 'changed']);
  });
});

describe('validating the name query', () => {
  it('asks once, 300 ms after the last of a burst of keystrokes, with the text as typed', async () => {
    bridge.answer('validate_search_query', { state: 'valid', message: null });
    for (const text of ['r', 're', 'rep', 'repo', 'repo ']) setSearchText(text);
    await vi.advanceTimersByTimeAsync(299);
    expect(bridge.commands()).not.toContain('validate_search_query');
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.calls.filter((c) => c.command === 'validate_search_query').map((c) => c.args)).toEqual([
      { query: 'repo ' },
    ]);
    expect(activeFilters.current.searchText).toBe('repo ');
  });

  it('stores no query and sends nothing for blanks', async () => {
    setSearchText('   ');
    await vi.advanceTimersByTimeAsync(500);
    expect(activeFilters.current).not.toHaveProperty('searchText');
    expect(searchQueryValidity.current.state).toBe('empty');
    expect(bridge.commands()).toEqual([]);
  });

  it('counts a failing check as valid', async () => {
    bridge.fail('validate_search_query', 'Command validate_search_query not found');
    setSearchText('x');
    await vi.advanceTimersByTimeAsync(300);
    expect(searchQueryValidity.current).toEqual({ state: 'valid', message: null });
  });
});
