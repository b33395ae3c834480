// Moving the keyboard focus: between the sidebar and the file list, from row
// to row, extending the selection, and opening what the focus is on.

import { activeSelection, replaceSelection, selectOnly } from '$lib/listing/tabSelection';
import { focusArea, selectedSidebarIndex } from '$lib/state/focusArea.svelte';
import { activeScopeId, activateScope, bookmarkScopes, savedScopes } from '$lib/state/scopes.svelte';
import { cloudSources, localSources, networkSources, selectedSourceId } from '$lib/state/sources.svelte';
import { clearSourceSelection, selectSource } from '$lib/state/sourceSelection';
import { tabStore } from '$lib/state/tabs.svelte';
import { currentView } from '$lib/state/viewMode.svelte';
import type { RowsAccessor } from '$lib/views/rowsAccessor';
import { extendSelection as extendWithKeys, moveTarget } from '$lib/views/selection';

import { openFileItem } from './fileAccess';
import { pageState } from './pageState.svelte';
import { activeViewHandle, type ColumnViewStore, type FileViewHandle } from './viewHandles';

export type SidebarRow = { kind: 'source'; id: number } | { kind: 'scope'; id: number };

/** The sidebar's rows in keyboard order: local, cloud and network sources, bookmarks, saved scopes. */
export function sidebarRows(): SidebarRow[] {
  const sourceRows = [...localSources.current, ...cloudSources.current, ...networkSources.current].map<SidebarRow>(
    (s) => ({
      kind: 'source',
      id: s.id,
    }),
  );
  const scopeRows = [...bookmarkScopes.current, ...savedScopes.current].map<SidebarRow>((s) => ({
    kind: 'scope',
    id: s.id,
  }));
  return [...sourceRows, ...scopeRows];
}

const clamp = (n: number, count: number) => Math.max(0, Math.min(count - 1, n));

/** The column view's keyboard side when the active view is the column view. */
export function activeColumnStore(handle: FileViewHandle | null = activeViewHandle()): ColumnViewStore | null {
  if (currentView.current !== 'column') return null;
  const store = handle?.getColumnViewStore() ?? null;
  return store?.isActive() ? store : null;
}

function focusFileList(handle: FileViewHandle | null): void {
  focusArea.current = 'filelist';
  selectedSidebarIndex.current = -1;
  handle?.focus();
}

/** The active listing as the selection model reads it. */
const rowsOf = (handle: FileViewHandle): RowsAccessor => ({
  count: () => handle.getEffectiveTotalCount(),
  keyAt: (i) => handle.getKeyForIndex(i),
});

/** Puts the focus on one row, selecting it alone when it can be selected. */
function focusRow(handle: FileViewHandle, index: number): void {
  const key = handle.getKeyForIndex(index);
  if (key !== null) selectOnly(key, index);
  else tabStore.updateActiveTabState({ selectedDisplayIndex: index });
  showRow(handle, index);
}

function showRow(handle: FileViewHandle, index: number): void {
  handle.scrollToIndex(index);
  handle.clearGridFocusedIndex();
  handle.focus();
}

/** Tab in single view: the focus goes between sidebar and file list. */
export function toggleFocusRegion(): void {
  const handle = activeViewHandle();
  if (focusArea.current === 'filelist') {
    focusArea.current = 'sidebar';
    tabStore.updateActiveTabState({ selectedDisplayIndex: -1 });
    const rows = sidebarRows();
    const source = selectedSourceId.current;
    const scope = activeScopeId.current;
    selectedSidebarIndex.current = rows.findIndex((r) =>
      source !== null ? r.kind === 'source' && r.id === source : r.kind === 'scope' && r.id === scope,
    );
    pageState.sidebarElement?.focus();
    return;
  }
  if (selectedSidebarIndex.current < 0 && sidebarRows().length > 0) {
    selectedSidebarIndex.current = 0;
    return;
  }
  focusFileList(handle);
  const column = activeColumnStore(handle);
  if (column) column.focusFirstItem();
  else if (
    handle &&
    (tabStore.getActiveTabState()?.selectedDisplayIndex ?? -1) < 0 &&
    handle.getEffectiveTotalCount() > 0
  )
    focusRow(handle, 0);
}

/** Up and down: in the sidebar, the column view, or the listing's rows. */
export function moveFocus(step: number): void {
  if (focusArea.current === 'sidebar') {
    const count = sidebarRows().length;
    if (!count) return;
    const current = selectedSidebarIndex.current;
    selectedSidebarIndex.current = current < 0 ? (step > 0 ? 0 : count - 1) : clamp(current + step, count);
    return;
  }
  const handle = activeViewHandle();
  const column = activeColumnStore(handle);
  if (column) return column.moveFocus(step);
  if (!handle || !handle.getEffectiveTotalCount()) return;
  focusRow(handle, moveTarget(handle.getEffectiveTotalCount(), activeSelection().selectedDisplayIndex, step));
}

/** Shift with an arrow: the focus moves and every row from the anchor to it is added; none is removed. */
export function extendSelection(step: number): void {
  const handle = activeViewHandle();
  const column = activeColumnStore(handle);
  if (column) return column.extendSelection(step);
  if (!handle || !handle.getEffectiveTotalCount()) return;
  const { state, target } = extendWithKeys(activeSelection(), rowsOf(handle), step);
  replaceSelection(state);
  showRow(handle, target);
}

const FIRST_ROW_DELAY_MS = 100;

/** Enter: opens the marked sidebar row, or the focused item of the file view. */
export function openFocused(): void {
  if (focusArea.current === 'sidebar') return openSidebarRow();
  const handle = activeViewHandle();
  const column = activeColumnStore(handle);
  if (column) {
    const item = column.firstSelectedItem();
    if (item?.type === 'folder') column.moveRight();
    else if (item) void openFileItem(item);
    return;
  }
  if (!handle) return;
  const mode = currentView.current;
  if ((mode === 'folder' || mode === 'grid') && handle.navigateIntoSelected()) return;
  handle.openSelectedFile();
}

function openSidebarRow(): void {
  const row = sidebarRows()[selectedSidebarIndex.current];
  if (!row) return;
  if (row.kind === 'source') selectSource(row.id);
  else {
    clearSourceSelection();
    activateScope(row.id);
  }
  const handle = activeViewHandle();
  focusFileList(handle);
  setTimeout(() => {
    const view = activeViewHandle();
    if (view && view.getEffectiveTotalCount() > 0) focusRow(view, 0);
  }, FIRST_ROW_DELAY_MS);
}
