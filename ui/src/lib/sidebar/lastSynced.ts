/** When a source was last synchronised, as its row says it; `now` is when the row was built. */
export function formatLastSynced(lastSyncedAt: number | null, now: number = Date.now()): string {
  if (!lastSyncedAt) return 'Never synced';
  const elapsed = now - lastSyncedAt * 1000;
  if (elapsed < 60_000) return 'Just now';
  if (elapsed < 3_600_000) return plural(Math.floor(elapsed / 60_000), 'minute');
  if (elapsed < 86_400_000) return plural(Math.floor(elapsed / 3_600_000), 'hour');
  return new Date(lastSyncedAt * 1000).toLocaleDateString();
}

const plural = (n: number, unit: string) => `${n} ${unit}${n === 1 ? '' : 's'} ago`;
