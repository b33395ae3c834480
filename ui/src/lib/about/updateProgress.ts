// What the update overlay shows for the latest progress payload.

import type { UpdateInstallProgress } from '$lib/bridge';
import type { UpdateState } from '$lib/about/updates.svelte';

/** The share received, from the announced size when there is one; at most 100. */
export function updatePercent(progress: UpdateInstallProgress | null): number {
  if (!progress) return 0;
  if (progress.contentLength && progress.contentLength > 0)
    return Math.min(100, Math.round((progress.downloaded * 100) / progress.contentLength));
  return progress.progress ?? 0;
}

export function updateStatusText(state: UpdateState, progress: UpdateInstallProgress | null): string {
  if (state === 'installing') return 'Installing update...';
  if (state === 'downloading') {
    if (progress?.phase === 'installing') return 'Installing update...';
    if (progress?.phase === 'complete') return 'Restarting...';
  }
  return 'Downloading update...';
}
