// The interface's side of the folder watcher: every batch of changes it
// reports goes straight back to the catalogue, and once the changes have
// settled for 500 ms every pane showing a changed source is refreshed: in
// split view the other pane too, which would otherwise list files long gone.
// A pane the user clicks into is read again as well.

import { createListenerGroup, invoke, type FileChangeBatch } from '$lib/bridge';
import { paneSource } from '$lib/listing/pager';
import { refreshPane } from '$lib/state/listingRefresh.svelte';
import { paneStore } from '$lib/state/panes.svelte';

export const SETTLE_MS = 500;

const pending = new Set<number>();
let timer: ReturnType<typeof setTimeout> | null = null;

async function relay({ folderId, changes }: FileChangeBatch): Promise<void> {
  try {
    await invoke('batch_sync_file_changes', {
      sourceId: folderId,
      changes: changes.map(({ path, changeType }) => ({ path, changeType })),
    });
  } catch (failure) {
    console.error('Failed to batch sync file changes:', failure);
  }
  pending.add(folderId);
  timer ??= setTimeout(settle, SETTLE_MS);
}

function settle(): void {
  timer = null;
  for (const pane of ['left', 'right'] as const) {
    const shown = paneSource(pane).sourceId;
    if (shown !== null && pending.has(shown)) refreshPane(pane, { preserveExpansion: true, source: 'file-watcher' });
  }
  pending.clear();
}

const listeners = createListenerGroup({ 'file-changes': ({ payload }) => void relay(payload) });
let stopFollowingPanes: (() => void) | null = null;

/** Subscribes once; a second call while subscribed does nothing. */
export async function startFileChangeRelay(): Promise<void> {
  stopFollowingPanes ??= paneStore.onActivePaneChange((next) =>
    refreshPane(next, { preserveExpansion: true, source: 'user-action' }),
  );
  await listeners.start();
}

export function stopFileChangeRelay(): void {
  listeners.stop();
  stopFollowingPanes?.();
  stopFollowingPanes = null;
  if (timer) clearTimeout(timer);
  timer = null;
  pending.clear();
}
