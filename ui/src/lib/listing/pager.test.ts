import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FilterCriteria, IndexedFile } from '$lib/bridge';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';
import {
  Deferred,
  flush,
  indexedFile,
  localSource,
  memoryListingTabs,
  rowsFrom,
  tabState,
} from '../../test/listingFixtures';
import { buildDisplayRows } from './displayRows';
import { setListingTabs } from './listingTabs';
import {
  loadFilesForPane,
  loadFileWindowForPane,
  loadingArchives,
  setSortColumn,
  toggleArchiveExpanded,
} from './pager';
import { ReadLimiter, StaleReadError } from './readLimiter';
import { currentReadGeneration } from './readGroups';

let tabs: ReturnType<typeof memoryListingTabs>;
const left = () => tabs.states.get('left')!;
const callsOf = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

/** Answers each call of `command` with the next deferred of the list it returns. */
function gate<T>(command: Parameters<typeof bridge.answer>[0]) {
  const pending: Array<Deferred<T>> = [];
  bridge.answer(command, () => {
    const d = new Deferred<T>();
    pending.push(d);
    return d.promise;
  });
  return pending;
}

beforeEach(() => {
  tabs = memoryListingTabs();
  tabs.sourceList = [localSource(1, 5000)];
  tabs.states.set('left', tabState());
  setListingTabs(tabs);
  bridge.answer('cancel_reads', null);
});

afterEach(() => {
  setListingTabs(null);
  vi.useRealTimers();
  toasts.current.forEach((t) => toasts.dismiss(t.id));
});

describe('a full listing', () => {
  it('paints skeletons from the stored count, then the first page and the exact count', async () => {
    const pages = gate<IndexedFile[]>('get_files');
    const counts = gate<number>('get_file_count');
    const load = loadFilesForPane('left', 1, undefined, '/data/s1');
    expect(left().totalCount).toBe(5000);
    expect(left().fileWindow.size).toBe(0);
    await flush();

    const group = 'left:files';
    const gen = currentReadGeneration(group);
    expect(callsOf('cancel_reads').at(-1)).toEqual({ group, belowGen: gen });
    expect(callsOf('get_files')[0]).toMatchObject({
      sourceId: 1,
      limit: 300,
      offset: 0,
      cancelGroup: group,
      cancelGen: gen,
    });
    // The count waits for the rows on screen.
    expect(callsOf('get_file_count')).toEqual([]);

    pages[0].resolve(rowsFrom(0, 300));
    await flush();
    expect(left().totalCount).toBe(5000);
    expect(callsOf('get_file_count')[0]).toMatchObject({ sourceId: 1, cancelGroup: group, cancelGen: gen });
    counts[0].resolve(4321);
    await load;
    expect(left().totalCount).toBe(4321);
    expect(left().fileWindow.get(299)?.name).toBe('f299.txt');
    expect(left().loadedRanges).toEqual([{ start: 0, end: 300 }]);
  });

  it('keeps the old rows for a source counted 0 until the first page replaces them', async () => {
    tabs.sourceList = [localSource(1, 0)];
    tabs.states.set('left', tabState({ fileWindow: new Map([[0, indexedFile(9, 'old.txt')]]), totalCount: 1 }));
    const pages = gate<IndexedFile[]>('get_files');
    bridge.answer('get_file_count', 2);
    const load = loadFilesForPane('left', 1, undefined, null);
    await flush();
    expect(left().fileWindow.get(0)?.name).toBe('old.txt');
    pages[0].resolve(rowsFrom(0, 2));
    await load;
    expect(left().fileWindow.get(0)?.name).toBe('f0.txt');
  });

  it('lists across sources through the filtered commands', async () => {
    const filters: FilterCriteria = { sourceIds: [], typeFilters: ['pdf'] };
    bridge.answer('get_filtered_files', rowsFrom(0, 3)).answer('get_filtered_file_count', 3);
    await loadFilesForPane('left', null, filters, null);
    expect(callsOf('get_filtered_files')[0]).toMatchObject({ filters, limit: 300, offset: 0 });
    expect(bridge.commands()).not.toContain('get_files');
    expect(left().totalCount).toBe(3);
  });

  it.each([
    { page: 3, counted: false },
    { page: 300, counted: true },
  ])(
    'sizes a new filtered listing by its first page of $page rows until its count, never by the listing before',
    async ({ page, counted }) => {
      tabs.states.set('left', tabState({ fileWindow: new Map([[0, indexedFile(9, 'old.txt')]]), totalCount: 1000000 }));
      const pages = gate<IndexedFile[]>('get_filtered_files');
      const counts = gate<number>('get_filtered_file_count');
      const load = loadFilesForPane('left', 1, { sourceIds: [1], typeFilters: [], searchText: 'kav' }, null);
      await flush();
      pages[0].resolve(rowsFrom(0, page));
      await flush();
      expect(left().totalCount).toBe(page);
      // A short first page is the whole listing: nothing to count.
      expect(counts).toHaveLength(counted ? 1 : 0);
      counts[0]?.resolve(4321);
      await load;
      expect(left().totalCount).toBe(counted ? 4321 : page);
    },
  );

  it('clears the listing without a source or a filter', async () => {
    tabs.states.set('left', tabState({ fileWindow: new Map([[0, indexedFile(9, 'old.txt')]]), totalCount: 1 }));
    await loadFilesForPane('left', null, undefined, null);
    expect(left().totalCount).toBe(0);
    expect(left().fileWindow.size).toBe(0);
    expect(bridge.commands()).not.toContain('get_files');
  });
});

describe('stale answers', () => {
  it.each(['old answer last', 'old answer first'])(
    'drops the page of a listing a sort change superseded (%s)',
    async (order) => {
      const pages = gate<IndexedFile[]>('get_files');
      bridge.answer('get_file_count', 10);
      const first = loadFilesForPane('left', 1, undefined, null);
      const firstGen = currentReadGeneration('left:files');
      await flush();
      setSortColumn('size', 'left');
      await flush();
      expect(callsOf('cancel_reads').at(-1)).toEqual({ group: 'left:files', belowGen: firstGen + 1 });
      expect(callsOf('get_files')[1]).toMatchObject({ sortBy: 'size', sortDir: 'asc', cancelGen: firstGen + 1 });
      const stale = rowsFrom(100, 110);
      const fresh = rowsFrom(0, 10);
      if (order === 'old answer last') {
        pages[1].resolve(fresh);
        await flush();
        pages[0].resolve(stale);
      } else {
        pages[0].resolve(stale);
        await flush();
        pages[1].resolve(fresh);
      }
      await first;
      await flush();
      expect(left().fileWindow.get(0)?.name).toBe('f0.txt');
    },
  );

  it("sends the first page in the caller's turn, and nothing more of a listing superseded meanwhile", async () => {
    const pages = gate<IndexedFile[]>('get_files');
    bridge.answer('get_file_count', 4000);
    const first = loadFilesForPane('left', 1, undefined, null);
    // Before the page redraws for the change: no await lies between the call and the read.
    expect(callsOf('get_files')).toHaveLength(1);
    const second = loadFilesForPane('left', 1, undefined, null);
    expect(callsOf('get_files')).toHaveLength(2);
    const [stale, fresh] = callsOf('get_files').map((a) => a.cancelGen as number);
    expect(callsOf('cancel_reads').at(-1)).toEqual({ group: 'left:files', belowGen: fresh });
    expect(stale).toBeLessThan(fresh);
    pages[0].resolve(rowsFrom(0, 300).map((r) => ({ ...r, name: `old-${r.name}` })));
    pages[1].resolve(rowsFrom(0, 300));
    await Promise.all([first, second]);
    // Only the current listing is counted and shown.
    expect(callsOf('get_file_count').map((a) => a.cancelGen)).toEqual([fresh]);
    expect(left().fileWindow.get(0)?.name).toBe('f0.txt');
    expect(left().totalCount).toBe(4000);
  });

  it('sorts asc, then desc on the same column, and asc again on another', () => {
    bridge.answer('get_files', []).answer('get_file_count', 0);
    const sorts = ['name', 'name', 'size'].map((column) => {
      setSortColumn(column as 'name' | 'size', 'left');
      return `${left().sortColumn} ${left().sortDirection}`;
    });
    expect(sorts).toEqual(['name desc', 'name asc', 'size asc']);
  });
});

describe('window pages', () => {
  beforeEach(async () => {
    bridge.answer('get_files', (a) => rowsFrom(a.offset as number, (a.offset as number) + (a.limit as number)));
    bridge.answer('get_file_count', 5000);
    await loadFilesForPane('left', 1, undefined, null);
    bridge.calls.length = 0;
  });

  it('sends nothing for rows already loaded', async () => {
    await loadFileWindowForPane('left', 1, undefined, 100, 150);
    expect(bridge.commands()).toEqual([]);
  });

  it('asks with the listing generation, never raising it', async () => {
    const gen = currentReadGeneration('left:files');
    await loadFileWindowForPane('left', 1, undefined, 2000, 300);
    expect(callsOf('get_files')).toEqual([expect.objectContaining({ offset: 2000, limit: 300, cancelGen: gen })]);
    expect(bridge.commands()).not.toContain('cancel_reads');
    expect(left().fileWindow.get(2299)?.name).toBe('f2299.txt');
  });

  it('lands two overlapping pages that were in flight together', async () => {
    const pages = gate<IndexedFile[]>('get_files');
    const a = loadFileWindowForPane('left', 1, undefined, 1000, 300);
    const b = loadFileWindowForPane('left', 1, undefined, 1200, 300);
    await flush();
    pages[1].resolve(rowsFrom(1200, 1500));
    await b;
    pages[0].resolve(rowsFrom(1000, 1300));
    await a;
    expect(left().loadedRanges).toEqual(
      expect.arrayContaining([
        { start: 1000, end: 1300 },
        { start: 1200, end: 1500 },
      ]),
    );
    expect(left().fileWindow.has(1000) && left().fileWindow.has(1499)).toBe(true);
  });

  it('asks only once for a range already in flight', async () => {
    const pages = gate<IndexedFile[]>('get_files');
    const a = loadFileWindowForPane('left', 1, undefined, 3000, 300);
    void loadFileWindowForPane('left', 1, undefined, 3000, 300);
    await flush();
    expect(callsOf('get_files')).toHaveLength(1);
    pages[0].resolve(rowsFrom(3000, 3300));
    await a;
  });

  it('drops a page that arrives after a new listing began', async () => {
    const pages = gate<IndexedFile[]>('get_files');
    const page = loadFileWindowForPane('left', 1, undefined, 4000, 300);
    await flush();
    const reload = loadFilesForPane('left', 1, undefined, null);
    await flush();
    pages[0].resolve(rowsFrom(4000, 4300));
    await page;
    expect(left().fileWindow.has(4000)).toBe(false);
    pages[1].resolve([]);
    await reload;
  });
});

describe('failures', () => {
  it('retries once after a busy pool, and shows nothing when the retry succeeds', async () => {
    vi.useFakeTimers();
    let attempts = 0;
    bridge.answer('get_files', () =>
      ++attempts === 1 ? Promise.reject('Connection pool error: all busy') : rowsFrom(0, 5),
    );
    bridge.answer('get_file_count', 5);
    await loadFilesForPane('left', 1, undefined, null);
    expect(attempts).toBe(1);
    await vi.advanceTimersByTimeAsync(1499);
    expect(attempts).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runAllTimersAsync();
    expect(attempts).toBe(2);
    expect(left().fileWindow.size).toBe(5);
    expect(toasts.current).toEqual([]);
  });

  it('shows the failure after a second busy pool and empties the listing', async () => {
    vi.useFakeTimers();
    bridge.fail('get_files', 'timed out waiting for connection');
    bridge.answer('get_file_count', 5);
    await loadFilesForPane('left', 1, undefined, null);
    await vi.advanceTimersByTimeAsync(1600);
    expect(callsOf('get_files')).toHaveLength(2);
    expect(toasts.current.map((t) => t.message)).toEqual(['Failed to load files: timed out waiting for connection']);
    expect(left().totalCount).toBe(0);
  });

  // An incomplete name query keeps no rows: they would answer the query before it.
  it.each([
    ['a cancelled read', 'READ_CANCELLED', ['old.txt'], 1],
    ['an incomplete name query', 'INVALID_QUERY: Expected a term after AND', [], 0],
  ])('passes over %s without a word', async (_name, text, names, total) => {
    tabs.states.set('left', tabState({ fileWindow: new Map([[0, indexedFile(9, 'old.txt')]]), totalCount: 1 }));
    tabs.sourceList = [localSource(1, 0)];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.fail('get_filtered_files', text);
    await loadFilesForPane('left', 1, { ...tabState().filters, searchText: 'readme AND' }, null);
    expect(toasts.current).toEqual([]);
    expect(error).not.toHaveBeenCalled();
    expect([...left().fileWindow.values()].map((f) => f.name)).toEqual(names);
    expect(left().totalCount).toBe(total);
    error.mockRestore();
  });

  it('keeps the painted page when only the count fails', async () => {
    tabs.sourceList = [localSource(1, 0)];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.answer('get_files', rowsFrom(0, 300)).fail('get_file_count', 'disk I/O error');
    await loadFilesForPane('left', 1, undefined, null);
    expect(left().totalCount).toBe(300);
    expect(warn).toHaveBeenCalledWith('File count query failed; keeping painted page:', 'disk I/O error');
    expect(toasts.current).toEqual([]);
    warn.mockRestore();
  });

  it('shows any other failure of the first page', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.fail('get_files', 'Source not found').answer('get_file_count', 1);
    await loadFilesForPane('left', 1, undefined, null);
    expect(toasts.current.map((t) => t.message)).toEqual(['Failed to load files: Source not found']);
    expect(left().fileWindow.size).toBe(0);
    vi.restoreAllMocks();
  });
});

describe('the read limiter', () => {
  it('never sends a read that went stale, before or after its wait', async () => {
    const limiter = new ReadLimiter(1);
    const first = new Deferred<string>();
    const running = limiter.run(() => first.promise);
    let stale = false;
    const sent = vi.fn(async () => 'second');
    const waiting = limiter.run(sent, () => stale);
    expect(limiter.queuedCount).toBe(1);
    stale = true;
    first.resolve('first');
    await expect(running).resolves.toBe('first');
    await expect(waiting).rejects.toBeInstanceOf(StaleReadError);
    expect(sent).not.toHaveBeenCalled();
    expect(limiter.activeCount).toBe(0);
    await expect(limiter.run(sent, () => true)).rejects.toThrow('read superseded before dispatch');
  });

  it("starts a read at once in the caller's turn while a slot is free, and queues it behind the others when none is", async () => {
    const limiter = new ReadLimiter(1);
    const first = new Deferred<string>();
    const sent: string[] = [];
    const running = limiter.runAtOnce(() => (sent.push('first'), first.promise));
    expect(sent).toEqual(['first']);
    const waiting = limiter.runAtOnce(async () => (sent.push('second'), 'second'));
    expect(limiter.queuedCount).toBe(1);
    await expect(
      limiter.runAtOnce(
        async () => 'stale',
        () => true,
      ),
    ).rejects.toBeInstanceOf(StaleReadError);
    first.resolve('first');
    await expect(Promise.all([running, waiting])).resolves.toEqual(['first', 'second']);
    expect(sent).toEqual(['first', 'second']);
    expect(limiter.activeCount).toBe(0);
  });

  it('hands slots over first in, first out', async () => {
    const limiter = new ReadLimiter(1);
    const order: number[] = [];
    const gate0 = new Deferred<void>();
    const runs = [limiter.run(() => gate0.promise.then(() => void order.push(0)))];
    for (const n of [1, 2]) runs.push(limiter.run(async () => void order.push(n)));
    gate0.resolve();
    await Promise.all(runs);
    expect(order).toEqual([0, 1, 2]);
  });
});

describe('archives in the flat listing', () => {
  const archive = indexedFile(2, 'pack.zip');
  const members = [
    indexedFile(20, 'a.txt', { archiveId: 2, archivePath: 'a.txt' }),
    indexedFile(21, 'b.txt', { archiveId: 2, archivePath: 'b.txt' }),
  ];
  const window = (expanded: boolean, loaded: boolean, total = 4) => ({
    fileWindow: new Map([
      [0, indexedFile(1, 'first.txt')],
      [1, { ...archive, path: '/src/pack.zip' }],
      [2, indexedFile(3, 'last.txt')],
    ]),
    totalCount: total,
    archiveContents: new Map(loaded ? [['/src/pack.zip', members]] : []),
    expandedArchives: new Set(expanded ? ['/src/pack.zip'] : []),
    loadingArchives: new Set<string>(),
  });
  const types = (w: ReturnType<typeof window>) => {
    const rows = buildDisplayRows(w);
    return Array.from({ length: rows.count }, (_, i) => rows.itemAt(i)!.type);
  };

  it.each<[string, boolean, boolean, string[]]>([
    ['collapsed', false, true, ['file', 'archive', 'file', 'skeleton']],
    ['expanded with members', true, true, ['file', 'archive', 'archived-file', 'archived-file', 'file', 'skeleton']],
    ['expanded, members still loading', true, false, ['file', 'archive', 'file', 'skeleton']],
  ])('%s', (_name, expanded, loaded, expected) => {
    expect(types(window(expanded, loaded))).toEqual(expected);
  });

  it('keeps the rows after an expanded archive at their data', () => {
    const rows = buildDisplayRows(window(true, true));
    const last = rows.itemAt(4);
    expect(last?.type === 'file' && last.file.name).toBe('last.txt');
    expect(rows.itemAt(6)).toBeNull();
  });

  it('loads the members on the first expansion only', async () => {
    bridge.answer('get_archive_contents', members);
    toggleArchiveExpanded(2, '/src/pack.zip', 'left');
    expect(loadingArchives.has('/src/pack.zip')).toBe(true);
    await flush();
    expect(left().archiveContents.get('/src/pack.zip')).toHaveLength(2);
    toggleArchiveExpanded(2, '/src/pack.zip', 'left');
    toggleArchiveExpanded(2, '/src/pack.zip', 'left');
    expect(callsOf('get_archive_contents')).toHaveLength(1);
    expect(left().expandedArchives.has('/src/pack.zip')).toBe(true);
  });
});
