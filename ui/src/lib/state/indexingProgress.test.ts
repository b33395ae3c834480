import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { IndexingProgress } from '$lib/bridge';

import { bridge } from '../../test/fakeBridge';

import {
  indexingProgress,
  isAnyIndexing,
  setIndexingCompleteHandler,
  startIndexingProgressListener,
  stopIndexingProgressListener,
} from './indexingProgress.svelte';

const progress = (sourceId: number, filesDiscovered: number, isComplete = false): IndexingProgress => ({
  sourceId,
  filesDiscovered,
  filesTotal: null,
  isComplete,
  error: null,
  currentArchive: null,
});
const shown = (id: number) => indexingProgress.current.get(id)?.filesDiscovered;

let completed: Array<[number, number]>;
let clock = Date.now();
beforeEach(async () => {
  vi.useFakeTimers();
  // Far from the last update of any earlier test.
  clock += 60_000;
  vi.setSystemTime(clock);
  completed = [];
  setIndexingCompleteHandler((id, count) => completed.push([id, count]));
  await startIndexingProgressListener();
});
afterEach(() => {
  stopIndexingProgressListener();
  setIndexingCompleteHandler(null);
  vi.runOnlyPendingTimers();
  indexingProgress.current = new Map();
  vi.useRealTimers();
});

describe('index progress', () => {
  it('applies the first of a burst at once and the last one 150 ms after it; those between never show', async () => {
    bridge.emit('indexing-progress', progress(1, 10));
    expect(shown(1)).toBe(10);
    await vi.advanceTimersByTimeAsync(40);
    bridge.emit('indexing-progress', progress(1, 20));
    await vi.advanceTimersByTimeAsync(40);
    bridge.emit('indexing-progress', progress(2, 30));
    await vi.advanceTimersByTimeAsync(20);
    bridge.emit('indexing-progress', progress(1, 40));
    expect(shown(1)).toBe(10);
    await vi.advanceTimersByTimeAsync(49);
    expect(shown(1)).toBe(10);
    await vi.advanceTimersByTimeAsync(1);
    expect(shown(1)).toBe(40);
    expect(shown(2)).toBeUndefined();
    expect(isAnyIndexing.current).toBe(true);

    // Quiet for long enough: the next one applies at once again.
    await vi.advanceTimersByTimeAsync(200);
    bridge.emit('indexing-progress', progress(2, 50));
    expect(shown(2)).toBe(50);
  });

  it('reports a completion at once even while its update waits, and forgets the source 2 s later', async () => {
    bridge.emit('indexing-progress', progress(1, 10));
    bridge.emit('indexing-progress', progress(1, 99, true));
    expect(completed).toEqual([[1, 99]]);
    expect(indexingProgress.current.get(1)?.isComplete).toBe(false);
    await vi.advanceTimersByTimeAsync(150);
    expect(indexingProgress.current.get(1)?.isComplete).toBe(true);
    expect(isAnyIndexing.current).toBe(false);
    await vi.advanceTimersByTimeAsync(1850);
    expect(indexingProgress.current.has(1)).toBe(false);
  });

  it('marks a listed run complete on "indexing-complete" and calls the handler again', async () => {
    bridge.emit('indexing-progress', progress(3, 7));
    bridge.emit('indexing-complete', { sourceId: 3, fileCount: 8, durationMs: 5 });
    bridge.emit('indexing-complete', { sourceId: 4, fileCount: 1, durationMs: 5 });
    expect(indexingProgress.current.get(3)).toMatchObject({ isComplete: true, filesTotal: 8 });
    expect(indexingProgress.current.has(4)).toBe(false);
    expect(completed).toEqual([
      [3, 8],
      [4, 1],
    ]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(indexingProgress.current.size).toBe(0);
  });

  it('stops with a waiting update dropped and the map kept; starting twice listens once', async () => {
    await startIndexingProgressListener();
    expect(bridge.listenerCount('indexing-progress')).toBe(1);
    bridge.emit('indexing-progress', progress(1, 10));
    bridge.emit('indexing-progress', progress(1, 20));
    stopIndexingProgressListener();
    await vi.advanceTimersByTimeAsync(500);
    expect(shown(1)).toBe(10);
    expect(bridge.listenerCount('indexing-progress')).toBe(0);
  });
});
