// Per-source progress of local index runs, for the source rows. Progress
// events come fast; the map is updated at most every 150 ms (one slot for
// all sources, the latest payload wins), while a completion is reported to
// the handler at once.

import { createListenerGroup, type IndexingProgress } from '$lib/bridge';

import { Computed, Value } from './value.svelte';

export const indexingProgress = new Value<ReadonlyMap<number, IndexingProgress>>(new Map());

export const isAnyIndexing = new Computed(() => [...indexingProgress.current.values()].some((p) => !p.isComplete));

export type IndexingCompleteHandler = (sourceId: number, fileCount: number) => void;

const THROTTLE_MS = 150;
const FORGET_AFTER_MS = 2000;

let lastApplied = 0;
let pending: IndexingProgress | null = null;
let pendingTimer: ReturnType<typeof setTimeout> | null = null;
let completeHandler: IndexingCompleteHandler | null = null;

function put(progress: IndexingProgress): void {
  indexingProgress.current = new Map(indexingProgress.current).set(progress.sourceId, progress);
}

function forgetLater(sourceId: number): void {
  setTimeout(() => {
    const next = new Map(indexingProgress.current);
    if (next.delete(sourceId)) indexingProgress.current = next;
  }, FORGET_AFTER_MS);
}

function dropPending(): void {
  if (pendingTimer) clearTimeout(pendingTimer);
  pendingTimer = null;
  pending = null;
}

function onProgress(progress: IndexingProgress): void {
  const now = Date.now();
  if (progress.isComplete) {
    completeHandler?.(progress.sourceId, progress.filesDiscovered);
    forgetLater(progress.sourceId);
  }
  if (now - lastApplied >= THROTTLE_MS) {
    lastApplied = now;
    dropPending();
    return put(progress);
  }
  pending = progress;
  pendingTimer ??= setTimeout(
    () => {
      pendingTimer = null;
      if (pending) put(pending);
      pending = null;
      lastApplied = Date.now();
    },
    THROTTLE_MS - (now - lastApplied),
  );
}

function onComplete(sourceId: number, fileCount: number): void {
  const entry = indexingProgress.current.get(sourceId);
  if (entry) put({ ...entry, isComplete: true, filesTotal: fileCount });
  completeHandler?.(sourceId, fileCount);
  forgetLater(sourceId);
}

const listeners = createListenerGroup({
  'indexing-progress': ({ payload }) => onProgress(payload),
  'indexing-complete': ({ payload }) => onComplete(payload.sourceId, payload.fileCount),
});

/** Does nothing when the listeners are registered already. */
export function startIndexingProgressListener(): Promise<void> {
  return listeners.start();
}

/** The map keeps its entries; a pending update is dropped. */
export function stopIndexingProgressListener(): void {
  listeners.stop();
  dropPending();
}

export function setIndexingCompleteHandler(handler: IndexingCompleteHandler | null): void {
  completeHandler = handler;
}
