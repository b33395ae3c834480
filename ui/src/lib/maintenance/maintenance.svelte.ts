// What the catalogue's background jobs tell the user: the banner while a
// deferred migration phase runs, and one toast per compaction or source
// removal result.

import { createListenerGroup, type CompactionResult, type SourceRemovalResult } from '$lib/bridge';
import { formatSize } from '$lib/format';

import { toasts, type ToastType } from '$lib/state/toasts.svelte';
import { Value } from '$lib/state/value.svelte';

export interface ActiveMigration {
  phase: string;
  elapsedMs: number;
  estimatedRows: number;
  processedRows: number | null;
}

export const activeMigration = new Value<ActiveMigration | null>(null);

/** Follows the phase events only: a phase that began before the window loaded shows with its first progress. */
export const migrationListeners = createListenerGroup({
  'migration-start': ({ payload }) => {
    activeMigration.current = {
      phase: payload.phase,
      elapsedMs: 0,
      estimatedRows: payload.estimatedRows,
      processedRows: null,
    };
  },
  'migration-progress': ({ payload }) => {
    activeMigration.current = { ...payload, processedRows: payload.processedRows ?? null };
  },
  'migration-complete': () => {
    activeMigration.current = null;
  },
  'migration-error': ({ payload }) => {
    console.error('Database migration failed:', payload);
    activeMigration.current = null;
  },
});

/** "59s", "1m 0s", "1h 2m". */
export function formatElapsed(ms: number): string {
  const s = Math.floor(ms / 1000);
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${s % 60}s`;
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

/** "(1,500 of ~2,000 files, 75%)", "(2,000 files)" before the first count, or nothing. */
export function migrationCounts(m: ActiveMigration): string {
  if (!(m.estimatedRows > 0)) return '';
  const estimated = m.estimatedRows.toLocaleString();
  if (m.processedRows === null) return `(${estimated} files)`;
  const percent = Math.min(100, Math.round((m.processedRows / m.estimatedRows) * 100));
  return `(${m.processedRows.toLocaleString()} of ~${estimated} files, ${percent}%)`;
}

export interface ToastText {
  type: ToastType;
  message: string;
}

const needed = (bytes: number | null) => (bytes == null ? 'more' : formatSize(bytes));
const available = (bytes: number | null) => (bytes == null ? 'less' : formatSize(bytes));

/** The toast for the end of a compaction; unknown skip reasons count as success. */
export function compactionToast(r: CompactionResult): ToastText {
  switch (r.skipReason) {
    case 'error':
      return { type: 'error', message: "Couldn't compact the database (an error occurred)." };
    case 'insufficient_disk':
      return {
        type: 'info',
        message: `Couldn't compact the database — needs ~${needed(r.neededBytes)} free (have ${available(r.availableBytes)}). Free up disk space and try again.`,
      };
    case 'not_worthwhile':
      return { type: 'info', message: 'Database is already compact — nothing significant to reclaim.' };
  }
  if ((r.bytesReclaimed ?? 0) > 0)
    return { type: 'success', message: `Compacted the database and reclaimed ${formatSize(r.bytesReclaimed!)}.` };
  return { type: 'success', message: 'Compacted the database.' };
}

/** The toast for the end of a source's removal, or null when the sidebar reports it. */
export function removalToast(r: SourceRemovalResult): ToastText | null {
  switch (r.skipReason) {
    case 'error':
      return r.filesDeleted === 0
        ? { type: 'error', message: "Couldn't remove the source." }
        : { type: 'error', message: "Removed the source, but couldn't reclaim disk space (an error occurred)." };
    case 'insufficient_disk':
      return {
        type: 'info',
        message: `Removed the source. Couldn't reclaim disk space now — needs ~${needed(r.neededBytes)} free (have ${available(r.availableBytes)}); it will be reused over time.`,
      };
    case 'live_data_too_large':
      return {
        type: 'info',
        message:
          'Removed the source. Freed space will be reused over time — to reclaim it now, use Compact database in Settings.',
      };
  }
  return null;
}

const showToast = (text: ToastText | null) => text && toasts.show(text.message, text.type);

export const maintenanceListeners = createListenerGroup({
  'compaction-result': ({ payload }) => showToast(compactionToast(payload)),
  'source-removal-result': ({ payload }) => showToast(removalToast(payload)),
});
