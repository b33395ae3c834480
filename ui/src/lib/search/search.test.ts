import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ContentSearchHit, ContentSearchResponse } from '$lib/bridge';

import { bridge } from '../../test/fakeBridge';
import { cloudSource, localSource } from '../../test/sourceFixtures';

import { INDEX_MISSING, INDEX_STARTING, SearchStore } from './search.svelte';
import { sources } from '$lib/state/sources.svelte';

const hit = (path: string, fields: Partial<ContentSearchHit> = {}): ContentSearchHit => ({
  path,
  source_id: '1',
  match_type: 'Content',
  modified_at: 100,
  size: 1,
  snippet: null,
  remote_id: null,
  ...fields,
});

const answer = (fields: Partial<ContentSearchResponse> = {}): ContentSearchResponse => ({
  results: [],
  search_id: 7,
  cloud_providers: [],
  local_timed_out: false,
  ...fields,
});

let store: SearchStore;

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  sources.current = [localSource(1, 'Docs'), cloudSource(2, 'Box')];
  bridge.answer('search_health', { status: 'Ready' });
  store = new SearchStore();
  await store.activate();
  store.setQuery('  invoice ');
});
afterEach(() => store.deactivate());

const progress = () => [...store.cloudProgress.values()].map((p) => `${p.provider}-${p.sourceId}:${p.status}`);

describe('a content search', () => {
  it('sends the trimmed query with its scope and takes the local hits in their order', async () => {
    bridge.answer(
      'content_search',
      answer({
        results: [hit('/data/Docs/b.txt', { modified_at: 1 }), hit('/data/Docs/a.txt', { modified_at: 9 })],
        local_timed_out: true,
      }),
    );
    await store.executeSearch(['/data/Docs'], ['pdf'], [1]);
    expect(bridge.calls.find((c) => c.command === 'content_search')?.args).toEqual({
      query: 'invoice',
      scopePaths: ['/data/Docs'],
      extensions: ['pdf'],
      sourceIds: [1],
      maxResults: 200,
      sortOrder: 'DateModified',
    });
    expect(store.phase).toBe('complete');
    expect(store.results.map((r) => r.name)).toEqual(['b.txt', 'a.txt']);
    expect([store.localTimedOut, store.searchSourceCount]).toEqual([true, 1]);
  });

  it('does nothing for a blank query, and shows a failure as the error', async () => {
    store.setQuery('   ');
    await store.executeSearch(['/data/Docs']);
    expect(bridge.commands()).not.toContain('content_search');

    store.setQuery('x');
    bridge.fail('content_search', 'Search index is not reachable');
    await store.executeSearch(['/data/Docs']);
    expect([store.phase, store.error]).toEqual(['error', 'Search index is not reachable']);
  });

  it('over cloud sources only, waits in "searching" until results or the end arrive', async () => {
    bridge.answer('content_search', answer({ cloud_providers: [{ provider: 'Dropbox', source_id: '2' }] }));
    await store.executeSearch([], null, [2]);
    expect([store.phase, store.searchSourceCount]).toEqual(['searching', 1]);
    expect(progress()).toEqual(['Dropbox-2:searching']);

    bridge.emit('cloud-search-results', {
      search_id: 7,
      provider: 'Dropbox',
      source_id: '2',
      results: [hit('/Reports/Q1.pdf', { source_id: '2' })],
    });
    expect(store.phase).toBe('complete');
    expect(progress()).toEqual(['Dropbox-2:complete']);
    expect(store.results.map((r) => [r.name, r.isCloud])).toEqual([['Q1.pdf', true]]);
  });

  it('marks every source of a failed provider and completes on the end event', async () => {
    bridge.answer(
      'content_search',
      answer({
        cloud_providers: [
          { provider: 'OneDrive', source_id: '2' },
          { provider: 'OneDrive', source_id: '3' },
          { provider: 'Dropbox', source_id: '4' },
        ],
      }),
    );
    await store.executeSearch([]);
    bridge.emit('cloud-search-error', {
      search_id: 7,
      provider: 'OneDrive',
      error: 'Authentication expired — reconnect your OneDrive account',
    });
    expect(progress()).toEqual(['OneDrive-2:error', 'OneDrive-3:error', 'Dropbox-4:searching']);
    bridge.emit('cloud-search-complete', { search_id: 7 });
    expect(progress()).toEqual(['OneDrive-2:error', 'OneDrive-3:error', 'Dropbox-4:complete']);
    expect(store.phase).toBe('complete');
  });

  it('keeps the cloud events that come before the answer naming their search', async () => {
    // The native side starts the cloud searches before it answers: a quick failure, a hit and the end can all come first.
    bridge.answer('content_search', () => {
      bridge.emit('cloud-search-error', {
        search_id: 7,
        provider: 'OneDrive',
        error: 'API error: API error (400): Invalid request',
      });
      bridge.emit('cloud-search-results', {
        search_id: 7,
        provider: 'Dropbox',
        source_id: '4',
        results: [hit('/Q1.pdf', { source_id: '4' })],
      });
      bridge.emit('cloud-search-results', {
        search_id: 6,
        provider: 'Dropbox',
        source_id: '4',
        results: [hit('/old.pdf', { source_id: '4' })],
      });
      return answer({
        cloud_providers: [
          { provider: 'OneDrive', source_id: '2' },
          { provider: 'Dropbox', source_id: '4' },
        ],
      });
    });
    let healthy: (value: unknown) => void = () => {};
    bridge.answer('search_health', () => new Promise((done) => (healthy = done)));
    const searching = store.executeSearch([]);
    await vi.waitFor(() => expect(bridge.commands()).toContain('content_search'));
    // Still waiting on the index's health: the answer is not taken yet.
    bridge.emit('cloud-search-complete', { search_id: 7 });
    healthy({ status: 'Ready' });
    await searching;

    expect(progress()).toEqual(['OneDrive-2:error', 'Dropbox-4:complete']);
    expect(store.cloudProgress.get('OneDrive-2')?.error).toBe('API error: API error (400): Invalid request');
    expect(store.results.map((r) => r.name)).toEqual(['Q1.pdf']);
    expect(store.phase).toBe('complete');
  });

  it('drops the answer of a superseded search and the events of an old one', async () => {
    let release: (value: ContentSearchResponse) => void = () => {};
    bridge.answer('content_search', () => new Promise((done) => (release = done)));
    const first = store.executeSearch(['/data/Docs']);
    const releaseFirst = release;
    const second = store.executeSearch(['/data/Docs']);
    release(
      answer({
        search_id: 9,
        results: [hit('/data/Docs/new.txt')],
        cloud_providers: [{ provider: 'Dropbox', source_id: '2' }],
      }),
    );
    await second;
    releaseFirst(answer({ search_id: 8, results: [hit('/data/Docs/old.txt')] }));
    await first;
    expect(store.results.map((r) => r.name)).toEqual(['new.txt']);

    bridge.emit('cloud-search-results', {
      search_id: 8,
      provider: 'Dropbox',
      source_id: '2',
      results: [hit('/stale.txt', { source_id: '2' })],
    });
    expect(store.results.map((r) => r.name)).toEqual(['new.txt']);

    store.deactivate();
    bridge.emit('cloud-search-results', {
      search_id: 9,
      provider: 'Dropbox',
      source_id: '2',
      results: [hit('/late.txt', { source_id: '2' })],
    });
    expect([store.results.length, store.phase, store.query, store.cloudProgress.size]).toEqual([0, 'idle', '', 0]);
  });

  it('re-sorts on a new order, keeping the order for the next search', async () => {
    bridge.answer(
      'content_search',
      answer({ results: [hit('/data/Docs/b.txt', { size: 1 }), hit('/data/Docs/a.txt', { size: 5 })] }),
    );
    await store.executeSearch(['/data/Docs']);
    store.setSortOrder('Name');
    expect(store.results.map((r) => r.name)).toEqual(['a.txt', 'b.txt']);
    store.deactivate();
    expect(store.sortOrder).toBe('Name');
  });
});

describe('the health of the local index', () => {
  it.each([
    [{ status: 'Degraded', reason: 'GDBus.Error:…NameHasNoOwner' }, 'degraded', INDEX_STARTING],
    [{ status: 'Unavailable', reason: 'not installed' }, 'unavailable', INDEX_MISSING],
    [{ status: 'Indexing', files_indexed: 1, files_total: 2 }, 'unknown', null],
  ] as const)('%j is %s', async (health, status, message) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.answer('search_health', health);
    const fresh = new SearchStore();
    await fresh.activate();
    await vi.waitFor(() => expect(bridge.commands().filter((c) => c === 'search_health').length).toBeGreaterThan(0));
    await Promise.resolve();
    expect([fresh.healthStatus, fresh.healthMessage]).toEqual([status, message]);
    fresh.deactivate();
  });

  it('is asked once, and a failure reads as unavailable', async () => {
    bridge.reset();
    bridge.fail('search_health', 'No session bus');
    const fresh = new SearchStore();
    await fresh.activate();
    fresh.deactivate();
    await fresh.activate();
    await vi.waitFor(() => expect(fresh.healthStatus).toBe('unavailable'));
    expect(fresh.healthMessage).toBe('No session bus');
    expect(bridge.commands().filter((c) => c === 'search_health')).toHaveLength(1);
    fresh.deactivate();
  });
});
