import { render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CompactionResult, SourceRemovalResult } from '$lib/bridge';
import {
  activeMigration,
  formatElapsed,
  maintenanceListeners,
  migrationListeners,
} from '$lib/maintenance/maintenance.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { bridge } from '../../test/fakeBridge';

import MaintenanceBanner from './MaintenanceBanner.svelte';

const bannerText = () => screen.queryByTestId('maintenance-banner')?.textContent?.replace(/\s+/g, ' ').trim() ?? null;

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  await migrationListeners.start();
  await maintenanceListeners.start();
  render(MaintenanceBanner);
});
afterEach(() => {
  migrationListeners.stop();
  maintenanceListeners.stop();
  activeMigration.current = null;
  for (const t of [...toasts.current]) toasts.dismiss(t.id);
  vi.restoreAllMocks();
});

describe('the maintenance banner', () => {
  it('follows a phase from start to completion', () => {
    bridge.emit('migration-start', { phase: 'Optimizing file index', estimatedRows: 2000 });
    flushSync();
    expect(bannerText()).toBe(
      'Optimizing file index (2,000 files) — 0s elapsed File operations may be paused until this completes',
    );
    bridge.emit('migration-progress', {
      phase: 'Optimizing file index',
      elapsedMs: 61000,
      estimatedRows: 2000,
      processedRows: 1500,
    });
    flushSync();
    expect(bannerText()).toContain('Optimizing file index (1,500 of ~2,000 files, 75%) — 1m 1s elapsed');
    bridge.emit('migration-complete', { phase: 'Optimizing file index', elapsedMs: 62000 });
    flushSync();
    expect(bannerText()).toBeNull();
  });

  it('caps the share at 100 % and leaves counts out without an estimate', () => {
    bridge.emit('migration-progress', {
      phase: 'Backfilling',
      elapsedMs: 1000,
      estimatedRows: 1000,
      processedRows: 1500,
    });
    flushSync();
    expect(bannerText()).toContain('(1,500 of ~1,000 files, 100%)');
    bridge.emit('migration-progress', { phase: 'Backfilling', elapsedMs: 1000, estimatedRows: 0, processedRows: 5 });
    flushSync();
    expect(bannerText()).toContain('Backfilling — 1s elapsed');
  });

  it('ends on an error, which goes to the console', () => {
    bridge.emit('migration-start', { phase: 'Rebuilding', estimatedRows: 10 });
    bridge.emit('migration-error', { phase: 'Rebuilding', error: 'database is locked' });
    flushSync();
    expect(bannerText()).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Database migration failed:', {
      phase: 'Rebuilding',
      error: 'database is locked',
    });
  });

  it.each([
    [59999, '59s'],
    [60000, '1m 0s'],
    [3599000, '59m 59s'],
    [3725000, '1h 2m'],
  ])('writes %i ms as %s', (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });
});

const result = (r: Partial<CompactionResult>): CompactionResult => ({
  bytesReclaimed: null,
  skipReason: null,
  neededBytes: null,
  availableBytes: null,
  ...r,
});
const removal = (r: Partial<SourceRemovalResult>): SourceRemovalResult => ({
  sourceId: 3,
  filesDeleted: 10,
  ...result(r),
  ...r,
});
const shown = () => toasts.current.map((t) => [t.type, t.message]);

describe('maintenance results', () => {
  it.each([
    [{ skipReason: 'error' }, 'error', "Couldn't compact the database (an error occurred)."],
    [
      { skipReason: 'insufficient_disk', neededBytes: 3 * 1024 ** 3, availableBytes: 512 * 1024 ** 2 },
      'info',
      "Couldn't compact the database — needs ~3.0 GB free (have 512.0 MB). Free up disk space and try again.",
    ],
    [
      { skipReason: 'insufficient_disk' },
      'info',
      "Couldn't compact the database — needs ~more free (have less). Free up disk space and try again.",
    ],
    [{ skipReason: 'not_worthwhile' }, 'info', 'Database is already compact — nothing significant to reclaim.'],
    [{ bytesReclaimed: 1536 }, 'success', 'Compacted the database and reclaimed 1.5 KB.'],
    [{ bytesReclaimed: 0 }, 'success', 'Compacted the database.'],
    [{ skipReason: 'something_new' as never }, 'success', 'Compacted the database.'],
  ] as const)('compaction %o', (r, type, message) => {
    bridge.emit('compaction-result', result(r));
    expect(shown()).toEqual([[type, message]]);
  });

  it.each([
    [{ skipReason: 'error', filesDeleted: 0 }, 'error', "Couldn't remove the source."],
    [
      { skipReason: 'error', filesDeleted: 5 },
      'error',
      "Removed the source, but couldn't reclaim disk space (an error occurred).",
    ],
    [
      { skipReason: 'insufficient_disk', neededBytes: 2048 },
      'info',
      "Removed the source. Couldn't reclaim disk space now — needs ~2.0 KB free (have less); it will be reused over time.",
    ],
    [
      { skipReason: 'live_data_too_large' },
      'info',
      'Removed the source. Freed space will be reused over time — to reclaim it now, use Compact database in Settings.',
    ],
  ] as const)('source removal %o', (r, type, message) => {
    bridge.emit('source-removal-result', removal(r));
    expect(shown()).toEqual([[type, message]]);
  });

  it('says nothing for a removal that reclaimed its space', () => {
    bridge.emit('source-removal-result', removal({ bytesReclaimed: 4096 }));
    expect(shown()).toEqual([]);
  });
});
