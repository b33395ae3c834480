// The native side's source events, kept in the sources list. Remote sources
// take their status from the cloud-sync events; a local source's progress
// comes from the indexing-progress store and its status from the next load.

import { createListenerGroup, isLocalSource, type Source } from '$lib/bridge';

import { refreshActivePane } from './listingRefresh.svelte';
import { markTabsUnavailable } from './sourceOperations';
import { dropSource, insertSource, loadSources, patchSource, selectedSourceId } from './sources.svelte';
import { toasts } from './toasts.svelte';

const remote = (s: Source) => !isLocalSource(s);

async function syncCompleted(sourceId: number, added: number, updated: number, deleted: number): Promise<void> {
  if (added + updated + deleted > 0) toasts.success(`Sync complete: ${added} added, ${updated} updated, ${deleted} deleted`);
  await loadSources();
  if (sourceId === selectedSourceId.current) refreshActivePane({ preserveExpansion: true, source: 'file-watcher' });
}

const listeners = createListenerGroup({
  'source-added': ({ payload }) => insertSource(payload),
  'source-removed': ({ payload }) => markTabsUnavailable(payload.id, dropSource(payload.id)),
  'cloud-sync-started': ({ payload }) => patchSource(payload.sourceId, { syncStatus: 'syncing' }, remote),
  'cloud-sync-progress': ({ payload }) =>
    patchSource(payload.sourceId, { fileCount: payload.filesProcessed, syncStatus: 'syncing' }, remote),
  'cloud-sync-completed': ({ payload }) =>
    void syncCompleted(payload.sourceId, payload.filesAdded, payload.filesUpdated, payload.filesDeleted),
  'cloud-sync-error': ({ payload }) => {
    patchSource(payload.sourceId, { syncStatus: 'error' }, remote);
    toasts.error(`Sync failed: ${payload.error}`);
    // The event says only that the run failed; the stored status says what
    // the user can do about it (an account signed out asks to sign in again).
    void loadSources();
  },
  'source-counts-changed': ({ payload }) => patchSource(payload.sourceId, { fileCount: payload.fileCount }),
  'cloud-sync-cancelled': ({ payload }) => {
    patchSource(payload.sourceId, { syncStatus: 'idle' }, remote);
    toasts.info('Sync cancelled');
  }
});

/** Registers the source events afresh, so that calling it again leaves one listener per event. */
export async function setupEventListeners(): Promise<void> {
  cleanupEventListeners();
  await listeners.start();
}

export function cleanupEventListeners(): void {
  listeners.stop();
}
