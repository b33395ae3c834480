// The interface's side of the folder watcher: every batch of changes it
// reports goes straight back to the catalogue, and once the changes have
// settled for 500 ms the pane is refreshed when it shows a changed source.

import { createListenerGroup, invoke, type FileChangeBatch } from '$lib/bridge';
import { refreshActivePane } from '$lib/state/listingRefresh.svelte';
import { selectedSourceId } from '$lib/state/sources.svelte';

export const SETTLE_MS = 500;

const pending = new Set<number>();
let timer: ReturnType<typeof setTimeout> | null = null;

async function relay({ folderId, changes }: FileChangeBatch): Promise<void> {
  try {
    await invoke('batch_sync_file_changes', {
      sourceId: folderId,
      changes: changes.map(({ path, changeType }) => ({ path, changeType }))
    });
  } catch (failure) {
    console.error('Failed to batch sync file changes:', failure);
  }
  pending.add(folderId);
  timer ??= setTimeout(settle, SETTLE_MS);
}

function settle(): void {
  timer = null;
  const shown = selectedSourceId.current;
  if (shown !== null && pending.has(shown)) refreshActivePane({ preserveExpansion: true, source: 'file-watcher' });
  pending.clear();
}

const listeners = createListenerGroup({ 'file-changes': ({ payload }) => void relay(payload) });

/** Subscribes once; a second call while subscribed does nothing. */
export const startFileChangeRelay = (): Promise<void> => listeners.start();

export function stopFileChangeRelay(): void {
  listeners.stop();
  if (timer) clearTimeout(timer);
  timer = null;
  pending.clear();
}
