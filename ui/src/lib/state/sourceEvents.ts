// The native side's source events, kept in the sources list. Remote sources
// take their status from the cloud-sync events; a local source's progress
// comes from the indexing-progress store and its status from the next load.

import { createListenerGroup, isLocalSource, type Source, type SyncStatus } from '$lib/bridge';

import { refreshActivePane } from './listingRefresh.svelte';
import { markTabsUnavailable } from './sourceOperations';
import { dropSource, insertSource, loadSources, patchSource, selectedSourceId } from './sources.svelte';
import { awaitsStoredEnd, forgetSyncRuns, hasSyncEnded, noteSyncEnded, noteSyncStarted } from './syncRuns';
import { toasts } from './toasts.svelte';
import { noteWatchLimit } from './watchLimits.svelte';

const remote = (s: Source) => !isLocalSource(s);

async function syncCompleted(sourceId: number, added: number, updated: number, deleted: number): Promise<void> {
  if (added + updated + deleted > 0)
    toasts.success(`Sync complete: ${added} added, ${updated} updated, ${deleted} deleted`);
  await loadSources();
  if (sourceId === selectedSourceId.current) refreshActivePane({ preserveExpansion: true, source: 'file-watcher' });
}

/** The end of a run: the row shows it at once, whatever the catalogue still says. */
function syncEnded(sourceId: number, syncStatus: SyncStatus): void {
  noteSyncEnded(sourceId);
  patchSource(sourceId, { syncStatus }, remote);
}

const listeners = createListenerGroup({
  'source-added': ({ payload }) => insertSource(payload),
  'source-removed': ({ payload }) => markTabsUnavailable(payload.id, dropSource(payload.id)),
  'source-watch-limit': ({ payload }) => noteWatchLimit(payload.sourceId, payload.unwatchedFolders),
  'cloud-sync-started': ({ payload }) => {
    noteSyncStarted(payload.sourceId);
    patchSource(payload.sourceId, { syncStatus: 'syncing' }, remote);
  },
  'cloud-sync-progress': ({ payload }) => {
    const fields: Partial<Source> = hasSyncEnded(payload.sourceId) ? {} : { syncStatus: 'syncing' };
    patchSource(payload.sourceId, { fileCount: payload.filesProcessed, ...fields }, remote);
  },
  'cloud-sync-completed': ({ payload }) => {
    syncEnded(payload.sourceId, 'idle');
    void syncCompleted(payload.sourceId, payload.filesAdded, payload.filesUpdated, payload.filesDeleted);
  },
  'cloud-sync-error': ({ payload }) => {
    syncEnded(payload.sourceId, 'error');
    toasts.error(`Sync failed: ${payload.error}`);
    // The event says only that the run failed; the stored status says what
    // the user can do about it (an account signed out asks to sign in again).
    void loadSources();
  },
  'source-counts-changed': ({ payload }) => {
    patchSource(payload.sourceId, { fileCount: payload.fileCount });
    // A share counts its files once it has stored how its run ended.
    if (awaitsStoredEnd(payload.sourceId)) void loadSources();
  },
  'cloud-sync-cancelled': ({ payload }) => {
    syncEnded(payload.sourceId, 'idle');
    toasts.info('Sync cancelled');
  },
});

/** Registers the source events afresh, so that calling it again leaves one listener per event. */
export async function setupEventListeners(): Promise<void> {
  cleanupEventListeners();
  await listeners.start();
}

export function cleanupEventListeners(): void {
  listeners.stop();
  forgetSyncRuns();
}
