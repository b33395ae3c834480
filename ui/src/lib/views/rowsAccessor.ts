// How the selection algorithms see a listing: a number of rows and the
// selection key at each index (null for a row without one).

import { PARENT_DIR_KEY } from './displayItem';

export interface RowsAccessor {
  count(): number;
  keyAt(index: number): string | null;
}

/** A listing in which nothing can be selected (the inside of an application bundle). */
export const NO_KEYS: RowsAccessor = { count: () => 0, keyAt: () => null };

export function rowsOf(keys: ReadonlyArray<string | null>): RowsAccessor {
  return { count: () => keys.length, keyAt: (i) => keys[i] ?? null };
}

/** Keys of rows min(from, to)..max(from, to), both clamped to the listing, without keyless rows and `excluded`. */
export function rangeKeys(rows: RowsAccessor, from: number, to: number, excluded?: string): string[] {
  const last = rows.count() - 1;
  if (last < 0) return [];
  const clamp = (i: number) => Math.max(0, Math.min(last, i));
  const keys: string[] = [];
  for (let i = clamp(Math.min(from, to)); i <= clamp(Math.max(from, to)); i++) {
    const key = rows.keyAt(i);
    if (key !== null && key !== excluded) keys.push(key);
  }
  return keys;
}

/** Every key of the listing but the ".." row's. */
export const allKeys = (rows: RowsAccessor): string[] => rangeKeys(rows, 0, rows.count() - 1, PARENT_DIR_KEY);
