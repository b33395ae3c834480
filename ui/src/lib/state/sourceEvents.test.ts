import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { EventName, Events, Source } from '$lib/bridge';

import { bridge } from '../../test/fakeBridge';
import { cloudSource, localSource, networkSource } from '../../test/sourceFixtures';

import { folderOperationsVersion } from './listingRefresh.svelte';
import { paneStore } from './panes.svelte';
import { addLocalSource, removeSource } from './sourceOperations';
import { cleanupEventListeners, setupEventListeners } from './sourceEvents';
import { sources } from './sources.svelte';
import { tabStore } from './tabs.svelte';
import { toasts } from './toasts.svelte';

const emit = <E extends EventName>(event: E, payload: Events[E]) => bridge.emit(event, payload);
const byId = (id: number) => sources.current.find((s) => s.id === id);
const toastTexts = () => toasts.current.map((t) => `${t.type}: ${t.message}`);

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  tabStore.clearAll();
  paneStore.reset();
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  sources.current = [localSource(1, 'Photos', { fileCount: 5 }), cloudSource(2, 'Box'), networkSource(3, 'Share')];
  await setupEventListeners();
});
afterEach(() => {
  cleanupEventListeners();
  vi.useRealTimers();
});

describe('the sources store follows the native events', () => {
  // Each row: an event, its payload, and what the three sources look like after it.
  const cases: Array<{
    event: EventName;
    payload: unknown;
    local: Partial<Source>;
    cloud: Partial<Source>;
    toast?: string;
  }> = [
    { event: 'cloud-sync-started', payload: { sourceId: 2 }, local: {}, cloud: { syncStatus: 'syncing' } },
    {
      event: 'cloud-sync-started',
      payload: { sourceId: 1 },
      local: { syncStatus: 'idle' },
      cloud: { syncStatus: 'idle' },
    },
    { event: 'cloud-sync-started', payload: { sourceId: 3 }, local: {}, cloud: { syncStatus: 'idle' } },
    {
      event: 'cloud-sync-progress',
      payload: { sourceId: 2, filesProcessed: 40 },
      local: {},
      cloud: { syncStatus: 'syncing', fileCount: 40 },
    },
    {
      event: 'cloud-sync-progress',
      payload: { sourceId: 1, filesProcessed: 40 },
      local: { fileCount: 5, syncStatus: 'idle' },
      cloud: {},
    },
    {
      event: 'cloud-sync-error',
      payload: { sourceId: 2, error: 'Token expired' },
      local: {},
      cloud: { syncStatus: 'error' },
      toast: 'error: Sync failed: Token expired',
    },
    {
      event: 'cloud-sync-cancelled',
      payload: { sourceId: 2 },
      local: {},
      cloud: { syncStatus: 'idle' },
      toast: 'info: Sync cancelled',
    },
    { event: 'source-counts-changed', payload: { sourceId: 1, fileCount: 12 }, local: { fileCount: 12 }, cloud: {} },
    { event: 'source-counts-changed', payload: { sourceId: 2, fileCount: 7 }, local: {}, cloud: { fileCount: 7 } },
    {
      event: 'cloud-sync-error',
      payload: { sourceId: 99, error: 'gone' },
      local: {},
      cloud: {},
      toast: 'error: Sync failed: gone',
    },
  ];

  it.each(cases)('$event for source $payload.sourceId', ({ event, payload, local, cloud, toast }) => {
    emit(event, payload as never);
    expect(byId(1)).toMatchObject(local);
    expect(byId(2)).toMatchObject(cloud);
    expect(toastTexts()).toEqual(toast ? [toast] : []);
  });

  it('reloads after a completed sync, with a toast only when something changed, and refreshes the shown source', async () => {
    vi.useFakeTimers();
    bridge.answer('list_sources', [localSource(1, 'Photos'), cloudSource(2, 'Box', 'idle', { fileCount: 9 })]);
    bridge.answer('cancel_reads', null).answer('get_files', []).answer('get_file_count', 0);
    tabStore.initializeDefaultTab({ type: 'source', sourceId: 2 });
    const version = folderOperationsVersion.current;

    emit('cloud-sync-completed', { sourceId: 2, filesAdded: 0, filesUpdated: 0, filesDeleted: 0 });
    await vi.advanceTimersByTimeAsync(100);
    expect(bridge.commands()[0]).toBe('list_sources');
    // The shown source's listing is read again.
    expect(bridge.calls.find((c) => c.command === 'get_files')?.args).toMatchObject({ sourceId: 2 });
    expect(toastTexts()).toEqual([]);
    expect(byId(2)?.fileCount).toBe(9);
    expect(folderOperationsVersion.current).toBe(version + 1);

    emit('cloud-sync-completed', { sourceId: 3, filesAdded: 2, filesUpdated: 1, filesDeleted: 4 });
    await vi.advanceTimersByTimeAsync(100);
    expect(toastTexts()).toEqual(['success: Sync complete: 2 added, 1 updated, 4 deleted']);
    expect(folderOperationsVersion.current).toBe(version + 1);
  });

  it('takes the stored status after a failed sync, so that a signed-out account asks to sign in again', async () => {
    bridge.answer('list_sources', [localSource(1, 'Photos'), cloudSource(2, 'Box', 'auth_required')]);
    emit('cloud-sync-error', { sourceId: 2, error: 'Authentication required' });
    expect(byId(2)?.syncStatus).toBe('error');
    await vi.waitFor(() => expect(byId(2)?.syncStatus).toBe('auth_required'));
    expect(toastTexts()).toEqual(['error: Sync failed: Authentication required']);
  });

  describe('a failed share sync, whatever order its events and reads arrive in', () => {
    const share = (syncStatus: Source['syncStatus']) => [
      localSource(1, 'Photos'),
      cloudSource(2, 'Box'),
      networkSource(3, 'Share', syncStatus),
    ];
    const listCount = () => bridge.commands().filter((c) => c === 'list_sources').length;
    const started = () => emit('cloud-sync-started', { sourceId: 3 });
    const progress = () => emit('cloud-sync-progress', { sourceId: 3, filesProcessed: 494 });
    const failed = () => emit('cloud-sync-error', { sourceId: 3, error: 'Connection refused' });
    // The share stores its run's end only after reporting it, then counts its files.
    const stored = () => emit('source-counts-changed', { sourceId: 3, fileCount: 494 });

    it.each([
      ['progress, then the error', [started, progress, failed]],
      ['a progress report arriving after the error', [started, failed, progress]],
      ['the error before any start was seen', [failed, started, failed]],
    ])('%s: the row leaves "syncing" and then shows the stored status', async (_order, events) => {
      // The read the error starts still sees the run the catalogue has not closed yet.
      bridge.answer('list_sources', share('syncing'));
      for (const event of events) event();
      await vi.waitFor(() => expect(listCount()).toBeGreaterThan(0));
      await Promise.resolve();
      expect(byId(3)?.syncStatus).toBe('error');

      bridge.answer('list_sources', share('error'));
      const reads = listCount();
      stored();
      await vi.waitFor(() => expect(listCount()).toBe(reads + 1));
      await vi.waitFor(() => expect(byId(3)).toMatchObject({ syncStatus: 'error', fileCount: 494 }));
      // Once a read showed the end, counts no longer read the sources again.
      stored();
      expect(listCount()).toBe(reads + 1);
    });

    it('the next run shows "syncing" again', async () => {
      bridge.answer('list_sources', share('syncing'));
      failed();
      await vi.waitFor(() => expect(listCount()).toBe(1));
      started();
      expect(byId(3)?.syncStatus).toBe('syncing');
      progress();
      expect(byId(3)).toMatchObject({ syncStatus: 'syncing', fileCount: 494 });
    });
  });

  it('adds a source once, in name order, whether the event or the command answer comes first', async () => {
    const added = localSource(4, 'Archive');
    bridge.answer('add_local_source', () => {
      emit('source-added', added);
      return { type: 'success', source: added };
    });
    await addLocalSource('/data/Archive');
    emit('source-added', added);
    emit('source-added', cloudSource(5, 'another drive'));
    expect(sources.current.map((s) => s.name)).toEqual(['another drive', 'Archive', 'Box', 'Photos', 'Share']);
  });

  it('registers each event once however often it is set up', async () => {
    await setupEventListeners();
    await setupEventListeners();
    expect(bridge.listenerCount('source-removed')).toBe(1);
    expect(bridge.listenerCount('cloud-sync-progress')).toBe(1);
    cleanupEventListeners();
    expect(bridge.listenerCount('source-added')).toBe(0);
  });
});

describe('a removed source', () => {
  const errorOf = (id: string) => tabStore.getTabState(id)?.error;

  it('marks every tab at it with its name, and the later events keep that name', () => {
    const first = tabStore.createTab({ location: { type: 'source', sourceId: 1, folderPath: '/data/Photos/2024' } });
    const second = tabStore.createTab({ location: { type: 'source', sourceId: 1 } });
    const other = tabStore.createTab({ location: { type: 'source', sourceId: 3 } });

    emit('source-removed', { id: 1 });
    emit('source-removed', { id: 1 });
    for (const id of [first, second])
      expect(errorOf(id)).toEqual({ type: 'source_unavailable', message: 'Source "Photos" is no longer available' });
    expect(errorOf(other)).toBeNull();
    expect(byId(1)).toBeUndefined();
  });

  it('leaves the source filter of every tab, however it was removed', async () => {
    const criteria = (sourceIds: number[]) => ({ sourceIds, typeFilters: ['pdf'] });
    const tabWith = (sourceIds: number[]) => {
      const id = tabStore.createTab({ location: { type: 'source', sourceId: 1 } });
      tabStore.updateTabState(id, { filters: criteria(sourceIds) });
      return id;
    };
    const [both, one, none] = [tabWith([1, 2, 3]), tabWith([2]), tabWith([1])];
    const filtersOf = (id: string) => tabStore.getTabState(id)?.filters;

    emit('source-removed', { id: 2 });
    bridge.answer('remove_source', null);
    await removeSource(3);
    expect([filtersOf(both), filtersOf(one), filtersOf(none)]).toEqual([criteria([1]), criteria([]), criteria([1])]);
  });

  it('marks the tabs of a source it never listed as an unknown source', () => {
    const tab = tabStore.createTab({ location: { type: 'source', sourceId: 42 } });
    emit('source-removed', { id: 42 });
    expect(errorOf(tab)?.message).toBe('Source "Unknown source" is no longer available');
  });

  it('keeps its name on the tabs however the command and its events interleave, and a failure keeps it', async () => {
    const tab = tabStore.createTab({ location: { type: 'source', sourceId: 3 } });
    bridge.fail('remove_source', 'Source not found');
    await expect(removeSource(3)).rejects.toBe('Source not found');
    expect(byId(3)).toBeDefined();
    expect(errorOf(tab)).toBeNull();

    // The removal is reported while the command still runs.
    bridge.answer('remove_source', () => emit('source-removed', { id: 3 }) ?? null);
    await removeSource(3);
    emit('source-removed', { id: 3 });
    expect(byId(3)).toBeUndefined();
    expect(errorOf(tab)?.message).toBe('Source "Share" is no longer available');
  });
});
