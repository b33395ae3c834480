// What a local source lists: its files without the members of archives
// someone has looked into (and without hidden files unless they are shown),
// the count the filter bar and the flat list give. The source's own count
// holds every catalogue row, members included, and would disagree with them.

import { invoke, isQuietFailure } from '$lib/bridge';

import { Value } from './value.svelte';

export const listedCounts = new Value<ReadonlyMap<number, number>>(new Map());

const SETTLE_MS = 400;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

/** Asks again for the source's listed count once its changes have settled. */
export function scheduleListedCount(sourceId: number, showHidden: boolean): void {
  clearTimeout(timers.get(sourceId));
  timers.set(
    sourceId,
    setTimeout(() => {
      timers.delete(sourceId);
      void readListedCount(sourceId, showHidden);
    }, SETTLE_MS)
  );
}

async function readListedCount(sourceId: number, showHidden: boolean): Promise<void> {
  try {
    const count = await invoke('get_file_count', { sourceId, showHidden });
    listedCounts.current = new Map(listedCounts.current).set(sourceId, count);
  } catch (failure) {
    // Without an answer the row keeps the source's own count.
    if (!isQuietFailure(failure)) console.warn('Failed to count the files of a source:', failure);
  }
}
