// The selection operations, always on the active tab of the active pane.
// Whatever the user picks overrides a pending deletion successor.

import { focusArea } from '$lib/state/focusArea.svelte';
import * as model from '$lib/views/selection';

import { listingTabs } from './listingTabs';
import { dropDeletionSuccessor } from './tabMarks';

function activeTab(): { id: string; state: model.SelectionState } | null {
  const tabs = listingTabs();
  const id = tabs.tabIdOf(tabs.activePane());
  const state = id ? tabs.stateOf(id) : null;
  return id && state ? { id, state } : null;
}

function apply(change: (s: model.SelectionState) => model.SelectionState, byUser: boolean): void {
  const tab = activeTab();
  if (!tab) return;
  const { selection, selectedDisplayIndex, lastSelectedIndex } = change(tab.state);
  listingTabs().update(tab.id, { selection, selectedDisplayIndex, lastSelectedIndex });
  if (byUser) dropDeletionSuccessor(tab.id);
}

/** The active tab's selection as the model sees it. */
export const activeSelection = (): model.SelectionState => activeTab()?.state ?? model.CLEARED;

export function selectOnly(key: string, index: number): void {
  apply(() => model.selectOnly(key, index), true);
  focusArea.current = 'filelist';
}

export const toggleSelected = (key: string, index: number) => apply((s) => model.toggleSelected(s, key, index), true);

export const addRangeToSelection = (keys: readonly string[], index: number) =>
  apply((s) => model.addRange(s, keys, index), true);

export const setSelection = (keys: Iterable<string>) => apply((s) => model.setSelection(s, keys), false);

export const clearSelection = () => apply(() => model.CLEARED, false);

/** Puts a whole selection state in place (a restore, a resolved successor). */
export const replaceSelection = (next: model.SelectionState) => apply(() => next, false);

/** A click on a row, as the platform's modifiers ask; a click is always in the file list. */
export function clickRow(
  kind: model.ClickKind,
  key: string,
  index: number,
  range?: (from: number, to: number) => string[],
): void {
  apply((s) => model.clickSelection(s, kind, key, index, range), true);
  focusArea.current = 'filelist';
}
