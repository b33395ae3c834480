// Which remote sources' sync runs have ended, as the sync events tell it.
// A share emits the end of its run before the catalogue stores that end, so a
// list of the sources read in between still says "syncing"; once a run has
// ended, only the next run's start makes a source syncing again, and the
// stored status is read again until a read shows the end.

import type { Source } from '$lib/bridge';

/** Per ended run: whether a read of the catalogue has shown its end yet. */
const ended = new Map<number, { stored: boolean }>();

export function noteSyncStarted(id: number): void {
  ended.delete(id);
}

export function noteSyncEnded(id: number): void {
  ended.set(id, { stored: false });
}

/** Whether the source's last run has ended (a late progress report then changes nothing). */
export const hasSyncEnded = (id: number): boolean => ended.has(id);

/** Whether the catalogue may still hold the ended run as running: read the sources again. */
export const awaitsStoredEnd = (id: number): boolean => ended.get(id)?.stored === false;

/**
 * A listed source as the row shows it: a "syncing" read for a run that has
 * ended keeps the status the end gave, until the catalogue holds the end.
 */
export function settledSource(listed: Source, shown: Source | undefined): Source {
  const run = ended.get(listed.id);
  if (!run) return listed;
  if (listed.syncStatus !== 'syncing') {
    run.stored = true;
    return listed;
  }
  return { ...listed, syncStatus: shown && shown.syncStatus !== 'syncing' ? shown.syncStatus : 'idle' };
}

export function forgetSyncRuns(): void {
  ended.clear();
}
