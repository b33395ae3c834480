// Reloading what the active pane lists after something changed it: views
// watch `folderOperationsVersion` and reload when it moves.

import { Value } from './value.svelte';

export const folderOperationsVersion = new Value(0);

export function notifyFolderOperation(): void {
  folderOperationsVersion.current += 1;
}

export interface RefreshOptions {
  preserveExpansion?: boolean;
  source?: 'user-action' | 'file-watcher';
}

const REFRESH_DEBOUNCE_MS = 50;
let pending: ReturnType<typeof setTimeout> | null = null;

/** Reloads the active pane 50 ms after the last request; a burst of requests reloads once. */
export function refreshActivePane(_options: RefreshOptions = {}): void {
  if (pending) clearTimeout(pending);
  pending = setTimeout(() => {
    pending = null;
    notifyFolderOperation();
  }, REFRESH_DEBOUNCE_MS);
}
