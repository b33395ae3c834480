// The selection of a tab as pure transitions: the set of keys, the focused
// row and the anchor of range selections (−1 for none). The mouse and the
// keyboard both end in these.

import { rangeKeys, type RowsAccessor } from './rowsAccessor';

export interface SelectionState {
  selection: ReadonlySet<string>;
  /** The focused row. */
  selectedDisplayIndex: number;
  /** The anchor of range selections. */
  lastSelectedIndex: number;
}

export const selectOnly = (key: string, index: number): SelectionState => ({
  selection: new Set([key]),
  selectedDisplayIndex: index,
  lastSelectedIndex: index,
});

export function toggleSelected(s: SelectionState, key: string, index: number): SelectionState {
  const selection = new Set(s.selection);
  if (!selection.delete(key)) selection.add(key);
  return { ...s, selection, lastSelectedIndex: index };
}

/** Adds, never removes. */
export const addRange = (s: SelectionState, keys: readonly string[], index: number): SelectionState => ({
  ...s,
  selection: new Set([...s.selection, ...keys]),
  lastSelectedIndex: index,
});

export const setSelection = (s: SelectionState, keys: Iterable<string>): SelectionState => ({
  ...s,
  selection: new Set(keys),
});

export const CLEARED: SelectionState = { selection: new Set(), selectedDisplayIndex: -1, lastSelectedIndex: -1 };

/** What a press of the mouse asks: the platform's toggle modifier is Command on macOS, Control elsewhere. */
export type ClickKind = 'plain' | 'range' | 'toggle';

export function clickKind(e: Pick<MouseEvent, 'shiftKey' | 'metaKey' | 'ctrlKey'>, isMac: boolean): ClickKind {
  if (e.shiftKey) return 'range';
  return (isMac ? e.metaKey : e.ctrlKey) ? 'toggle' : 'plain';
}

/**
 * A click on row `index` with key `key`. A range without an anchor, or in a
 * view that cannot name the keys in between, acts as a plain click.
 */
export function clickSelection(
  s: SelectionState,
  kind: ClickKind,
  key: string,
  index: number,
  range?: (from: number, to: number) => string[],
): SelectionState {
  if (kind === 'range' && s.lastSelectedIndex >= 0 && range)
    return addRange(s, range(s.lastSelectedIndex, index), index);
  if (kind === 'toggle') return toggleSelected(s, key, index);
  return selectOnly(key, index);
}

/** The row an arrow press moves to: the first or last without a current row, else clamped to the listing. */
export function moveTarget(count: number, current: number, delta: number): number {
  if (count <= 0) return -1;
  if (current < 0) return delta > 0 ? 0 : count - 1;
  return Math.max(0, Math.min(count - 1, current + delta));
}

/** An arrow press: the target row alone, when it has a key. */
export function moveSelection(
  s: SelectionState,
  rows: RowsAccessor,
  delta: number,
): { state: SelectionState; target: number } {
  const target = moveTarget(rows.count(), s.selectedDisplayIndex, delta);
  const key = target >= 0 ? rows.keyAt(target) : null;
  return { state: key === null ? s : selectOnly(key, target), target };
}

/**
 * Shift with an arrow: the focus moves and every row from the anchor to it
 * is added, so going back keeps every row reached.
 */
export function extendSelection(
  s: SelectionState,
  rows: RowsAccessor,
  delta: number,
): { state: SelectionState; target: number } {
  const target = moveTarget(rows.count(), s.selectedDisplayIndex, delta);
  if (target < 0) return { state: s, target };
  // Without any earlier row the range starts where the press lands, rather than taking the whole listing.
  const anchor =
    s.lastSelectedIndex >= 0 ? s.lastSelectedIndex : s.selectedDisplayIndex >= 0 ? s.selectedDisplayIndex : target;
  const moved = { ...s, selectedDisplayIndex: target };
  return { state: addRange(moved, rangeKeys(rows, anchor, target), target), target };
}
