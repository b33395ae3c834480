// Which row is selected after a deletion: when the deletion is captured, the
// rows just after the deleted block (then those before it) become the
// candidates; once the listing has been refreshed without the deleted rows,
// the nearest candidate still listed is selected.

import { PARENT_DIR_KEY, fileKey, folderKey } from './displayItem';
import type { RowsAccessor } from './rowsAccessor';

export interface DeletionSuccessorIntent {
  /** Keys, most preferred first. */
  candidates: string[];
  deletedKeys: string[];
  anchorIndex: number;
}

export interface Deletion {
  fileIds: readonly number[];
  folderPaths: readonly string[];
}

/** Rows without a deleted key after which the search for the deleted block gives up. */
const MAX_GAP = 32;
const MAX_CANDIDATES_EACH_WAY = 32;
/** How far from the anchor the resolution looks. */
const RESOLVE_WINDOW = 256;

function findDeletedSpan(
  rows: RowsAccessor,
  deleted: ReadonlySet<string>,
  anchor: number,
): { first: number; last: number } | null {
  const count = rows.count();
  let first = -1;
  let last = -1;
  let found = 0;
  let gap = 0;
  const start = Math.max(0, Math.min(anchor, count - 1));
  for (let i = start; i < count && found < deleted.size && gap <= MAX_GAP; i++) {
    const key = rows.keyAt(i);
    if (key !== null && deleted.has(key)) {
      if (first < 0) first = i;
      last = i;
      found++;
      gap = 0;
    } else gap++;
  }
  gap = 0;
  for (let i = start - 1; i >= 0 && found < deleted.size && gap <= MAX_GAP; i--) {
    const key = rows.keyAt(i);
    if (key !== null && deleted.has(key)) {
      first = i;
      if (last < 0) last = i;
      found++;
      gap = 0;
    } else gap++;
  }
  return first < 0 ? null : { first, last };
}

function collectKeys(rows: RowsAccessor, from: number, step: 1 | -1, deleted: ReadonlySet<string>): string[] {
  const keys: string[] = [];
  for (let i = from; i >= 0 && i < rows.count() && keys.length < MAX_CANDIDATES_EACH_WAY; i += step) {
    const key = rows.keyAt(i);
    if (key !== null && key !== PARENT_DIR_KEY && !deleted.has(key)) keys.push(key);
  }
  return keys;
}

/** The intent to store for a deletion at `anchorIndex`, or null when there is nothing to follow. */
export function captureDeletionSuccessor(
  rows: RowsAccessor,
  deletion: Deletion,
  anchorIndex: number,
): DeletionSuccessorIntent | null {
  const deletedKeys = [...deletion.fileIds.map(fileKey), ...deletion.folderPaths.map(folderKey)];
  const deleted = new Set(deletedKeys);
  const span = findDeletedSpan(rows, deleted, anchorIndex);
  if (!span) return null;
  const candidates = [
    ...collectKeys(rows, span.last + 1, 1, deleted),
    ...collectKeys(rows, span.last - 1, -1, deleted),
  ];
  return candidates.length > 0 ? { candidates, deletedKeys, anchorIndex } : null;
}

export type SuccessorDecision = { type: 'drop' } | { type: 'wait' } | { type: 'select'; key: string; index: number };

/**
 * What to do with an intent now that the listing changed. `displayed` is
 * the number of rows shown, `backingTotal` the rows the listing holds.
 */
export function resolveDeletionSuccessor(
  intent: DeletionSuccessorIntent,
  rows: RowsAccessor,
  displayed: number,
  backingTotal: number,
): SuccessorDecision {
  if (displayed === 0) return backingTotal === 0 ? { type: 'drop' } : { type: 'wait' };
  const from = Math.max(0, intent.anchorIndex - RESOLVE_WINDOW);
  const to = Math.min(rows.count() - 1, intent.anchorIndex + RESOLVE_WINDOW);
  const deleted = new Set(intent.deletedKeys);
  const rank = new Map(intent.candidates.map((key, i) => [key, i]));
  let best: { key: string; index: number; rank: number } | null = null;
  for (let i = from; i <= to; i++) {
    const key = rows.keyAt(i);
    if (key === null) continue;
    if (deleted.has(key)) return { type: 'wait' };
    const r = rank.get(key);
    if (r !== undefined && (best === null || r < best.rank)) best = { key, index: i, rank: r };
  }
  return best ? { type: 'select', key: best.key, index: best.index } : { type: 'wait' };
}
