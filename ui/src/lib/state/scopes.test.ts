import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Scope } from '$lib/bridge';

import { bridge } from '../../test/fakeBridge';
import { localSource } from '../../test/sourceFixtures';

import { colorLabels } from './colorLabels.svelte';
import { activeFilters, clearAllFilters, setTypeFilters } from '$lib/filters/filters.svelte';
import { paneStore } from './panes.svelte';
import { activeScopeFileCount, applyScope, hasModifiedScope, scopes, sourceScopeId } from './scopes.svelte';
import { searchStore } from '$lib/search/search.svelte';
import { sources } from './sources.svelte';
import { tabStore } from './tabs.svelte';

const scope = (id: number, filters: Scope['filters'], view: Scope['view'] = 'flat'): Scope => ({
  id,
  name: `Scope ${id}`,
  filters,
  view,
  createdAt: 0,
  displayOrder: id,
});

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  tabStore.clearAll();
  paneStore.reset();
  searchStore.deactivate();
  sources.current = [localSource(1, 'Docs'), localSource(2, 'Notes')];
  colorLabels.labels.current = [{ id: 1, name: 'Red', colorKey: 'red', sortOrder: 0, createdAt: 0 }];
  bridge.answer('get_filtered_file_count', 12);
  bridge.answer('search_health', { status: 'Ready' });
  bridge.answer('validate_search_query', { state: 'valid', message: null });
});
afterEach(() => searchStore.deactivate());

describe('an open filter scope', () => {
  it('drops labels that no longer exist, which counts as a change to offer updating', async () => {
    const s = scope(4, { sourceIds: [], typeFilters: [], colorLabelFilter: { kind: 'specific', labelIds: [1, 9] } });
    scopes.current = [s];
    applyScope(s);
    expect(activeFilters.current.colorLabelFilter).toEqual({ kind: 'specific', labelIds: [1] });
    expect(hasModifiedScope.current).toBe(true);
    await vi.waitFor(() => expect(activeScopeFileCount.current).toBe(12));
    expect(bridge.calls.find((c) => c.command === 'get_filtered_file_count')?.args).toEqual({ filters: s.filters });
  });

  it('hides the count on a change and forgets the scope on "Clear all"', async () => {
    const s = scope(5, { sourceIds: [1], typeFilters: ['pdf'] });
    scopes.current = [s];
    applyScope(s);
    await vi.waitFor(() => expect(activeScopeFileCount.current).toBe(12));
    expect(hasModifiedScope.current).toBe(false);
    setTypeFilters(['pdf', 'md']);
    expect([activeScopeFileCount.current, hasModifiedScope.current]).toEqual([null, true]);
    clearAllFilters();
    expect([sourceScopeId.current, hasModifiedScope.current]).toEqual([null, false]);
  });
});

describe('a content-search scope', () => {
  it('runs its search again over its sources, and a filter scope ends it', async () => {
    bridge.answer('content_search', { results: [], search_id: 2, cloud_providers: [], local_timed_out: false });
    const search = scope(6, { sourceIds: [2], typeFilters: ['PDF'], contentSearchQuery: 'budget' });
    scopes.current = [search, scope(7, { sourceIds: [], typeFilters: ['md'] })];
    applyScope(search);
    await vi.waitFor(() => expect(searchStore.phase).toBe('complete'));
    expect([searchStore.isActive, searchStore.query]).toEqual([true, 'budget']);
    expect(bridge.calls.find((c) => c.command === 'content_search')?.args).toMatchObject({
      query: 'budget',
      scopePaths: ['/data/Notes'],
      extensions: ['pdf'],
      sourceIds: [2],
    });
    expect(tabStore.getActiveTabState()?.location).toEqual({ type: 'scope', scopeId: 6 });

    applyScope(scopes.current[1]);
    expect(searchStore.isActive).toBe(false);
  });
});
