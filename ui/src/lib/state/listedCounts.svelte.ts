// What a source lists: its files without the members of archives
// someone has looked into (and without hidden files unless they are shown),
// the count the filter bar and the flat list give. The source's own count
// holds every catalogue row, members included, and would disagree with them.

import { invoke, isQuietFailure } from '$lib/bridge';

import { Value } from './value.svelte';

/** The listed count as last read, with the source's own count at that moment. */
export interface ListedCount {
  of: number;
  listed: number;
}

export const listedCounts = new Value<ReadonlyMap<number, ListedCount>>(new Map());

/**
 * What the row shows: the source's own count less what it held beyond the
 * listed files at the last read, so that a count arriving before the next
 * read moves the row at once instead of leaving an older number.
 */
export function listedCountOf(sourceId: number, fileCount: number): number | undefined {
  const known = listedCounts.current.get(sourceId);
  // A read that came after more files were indexed lists more than the count it was asked at: nothing beyond.
  return known ? Math.max(0, fileCount - Math.max(0, known.of - known.listed)) : undefined;
}

const SETTLE_MS = 400;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

/** Asks again for the source's listed count once its changes have settled. */
export function scheduleListedCount(sourceId: number, showHidden: boolean, fileCount: number): void {
  clearTimeout(timers.get(sourceId));
  timers.set(
    sourceId,
    setTimeout(() => {
      timers.delete(sourceId);
      void readListedCount(sourceId, showHidden, fileCount);
    }, SETTLE_MS),
  );
}

async function readListedCount(sourceId: number, showHidden: boolean, fileCount: number): Promise<void> {
  try {
    const listed = await invoke('get_file_count', { sourceId, showHidden });
    listedCounts.current = new Map(listedCounts.current).set(sourceId, { of: fileCount, listed });
  } catch (failure) {
    // Without an answer the row keeps the source's own count.
    if (!isQuietFailure(failure)) console.warn('Failed to count the files of a source:', failure);
  }
}
