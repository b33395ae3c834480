// Reloading what the active pane lists after something changed it: the
// paged listing reloads, then `folderOperationsVersion` moves and the folder
// views, which watch it, read their folder again. A burst of requests within
// 50 ms reloads that pane once.

import { listingTabs } from '$lib/listing/listingTabs';
import { loadFilesForPane, paneSource } from '$lib/listing/pager';

import { Value } from './value.svelte';

export const folderOperationsVersion = new Value(0);

export function notifyFolderOperation(): void {
  folderOperationsVersion.current += 1;
}

export interface RefreshOptions {
  /** Keep expanded archives expanded (the default). */
  preserveExpansion?: boolean;
  /** Why: the user changed something, or the watcher saw a change on disk. */
  source?: 'user-action' | 'file-watcher';
}

const REFRESH_DEBOUNCE_MS = 50;
type ListingPane = 'left' | 'right';
const pending = new Map<ListingPane, ReturnType<typeof setTimeout>>();

/**
 * Reloads the active pane. The pane keeps its filters: a filtered list
 * refreshed without them would suddenly show files the filter bar hides.
 */
export function refreshActivePane(options: RefreshOptions = {}): void {
  refreshPane(listingTabs().activePane(), options);
}

/** Reloads one pane, active or not: the other pane of a split view must not go stale. */
export function refreshPane(pane: ListingPane, options: RefreshOptions = {}): void {
  clearTimeout(pending.get(pane));
  const latest = { preserveExpansion: true, ...options };
  pending.set(
    pane,
    setTimeout(() => {
      pending.delete(pane);
      void refreshNow(pane, latest);
    }, REFRESH_DEBOUNCE_MS),
  );
}

async function refreshNow(pane: ListingPane, options: RefreshOptions): Promise<void> {
  const tabs = listingTabs();
  const { sourceId, sourcePath } = paneSource(pane);
  if (sourceId === null) return;
  const tabId = tabs.tabIdOf(pane);
  const filters = tabId ? tabs.stateOf(tabId)?.filters : undefined;
  await loadFilesForPane(pane, sourceId, filters, sourcePath, { preserveExpansion: options.preserveExpansion });
  notifyFolderOperation();
}
