// The selection of one pane's file view as the clipboard, deletions, menus
// and the page read it, and its upkeep as the listing changes: another folder
// starts without a selection, a move of the focused row scrolls to it, and
// once the rows have arrived a pending reveal, deletion successor or restored
// selection is applied; a filter or another mode keeps only the selected rows
// it still shows.

import { untrack } from 'svelte';

import {
  deletionSuccessorOf,
  dropDeletionSuccessor,
  peekPendingReveal,
  setDeletionSuccessor,
  takePendingReveal,
} from '$lib/listing/tabMarks';
import { clearSelection, replaceSelection, setSelection } from '$lib/listing/tabSelection';
import { takePendingRestore } from '$lib/state/history.svelte';
import { settings } from '$lib/state/settings.svelte';
import type { ColumnStore } from '$lib/views/columns/columnStore.svelte';
import { captureDeletionSuccessor, resolveDeletionSuccessor, type Deletion } from '$lib/views/deleteSuccessor';
import {
  displayFileOf,
  selectionKeyOf,
  type DisplayFile,
  type DisplayItem,
  type FolderItem,
} from '$lib/views/displayItem';
import type { ScrollMode } from '$lib/views/virtualWindow';

import type { FolderLoading } from './folderLoading.svelte';
import type { FolderPlace } from './folderPlace.svelte';
import { onChange, sameJson } from './onChange.svelte';

/** How the selection moves the shown list. */
export interface ListScroll {
  scrollTo(index: number, mode?: ScrollMode): void;
  offset(): number;
  setOffset(offset: number): void;
}

export class FolderSelection {
  readonly #place: FolderPlace;
  readonly #loading: FolderLoading;
  readonly #columns: ColumnStore;
  readonly #scroll: ListScroll;
  #scrolledToIndex = -1;
  #offsetToRestore: number | null = null;
  #dropHiddenDue = $state(false);

  constructor(place: FolderPlace, loading: FolderLoading, columns: ColumnStore, scroll: ListScroll) {
    this.#place = place;
    this.#loading = loading;
    this.#columns = columns;
    this.#scroll = scroll;
    // Another folder starts without a selection.
    onChange(
      () => (place.flat ? undefined : `${JSON.stringify(place.nav)}|${place.bundlePath ?? ''}`),
      () => clearSelection(),
    );
    $effect(() => this.#followFocusedRow());
    $effect(() => {
      void [loading.count, place.tab.fileWindow, loading.folderItems];
      if (loading.settled) untrack(() => this.#applyPending());
    });
    // A change of location, mode, path, sort or filters drops a pending successor.
    onChange(
      () => [place.tab.location, place.mode, place.nav, place.sortColumn, place.sortDirection, place.filters],
      () => dropDeletionSuccessor(place.tabId),
      sameJson,
    );
    // Copy, Cut and Delete act on what is shown and selected: rows a filter or another mode
    // hides leave the selection once the new rows are in. The column view starts without one.
    onChange(
      () => [place.mode, place.filters, settings.showHidden.current],
      () => {
        if (place.columns) clearSelection();
        else this.#dropHiddenDue = true;
      },
      sameJson,
    );
    $effect(() => {
      void [loading.count, place.tab.fileWindow, loading.folderItems];
      if (this.#dropHiddenDue && loading.settled && !loading.loading) untrack(() => this.#dropHidden());
    });
  }

  /** Keeps the list's scroll offset across the next update of its rows. */
  keepScrollOffset(): void {
    this.#offsetToRestore = this.#scroll.offset();
  }

  /** The selected rows of the shown mode, in their order. */
  items(): DisplayItem[] {
    if (this.#place.columns) return this.#columns.selectedItems();
    const keys = this.#place.tab.selection;
    const found: DisplayItem[] = [];
    for (let i = 0; i < this.#loading.count && found.length < keys.size; i++) {
      const item = this.#loading.itemAt(i);
      const key = selectionKeyOf(item);
      if (item && key !== null && keys.has(key)) found.push(item);
    }
    return found;
  }

  files = (): DisplayFile[] => this.items().flatMap((i) => (i.type === 'folder' ? [] : (displayFileOf(i) ?? [])));
  folders = (): FolderItem[] => this.items().flatMap((i) => (i.type === 'folder' ? [i] : []));
  hasArchiveContent = (): boolean =>
    this.items().some((i) => i.type === 'archived-file' || (displayFileOf(i)?.archiveId ?? null) !== null);
  focusedItem = (): DisplayItem | null => this.#loading.itemAt(this.#place.tab.selectedDisplayIndex);

  /** Notes which row takes the selection once `deletion` is done; the answer commits the note. */
  captureDeleteSuccessor = (deletion: Deletion, anchorIndex = this.#place.tab.selectedDisplayIndex): (() => void) => {
    // The column view picks the successor in its focused column.
    if (this.#place.columns) return this.#columns.captureDeleteSuccessor(deletion);
    const intent = captureDeletionSuccessor(this.#loading.rows, deletion, anchorIndex);
    const tabId = this.#place.tabId;
    return () => {
      if (intent) setDeletionSuccessor(tabId, intent);
    };
  };

  /** Selects the one row a right click landed on unless it is selected already. */
  selectForMenu(item: DisplayItem, index: number): void {
    const key = selectionKeyOf(item);
    if (!this.#place.insideBundle && key !== null && !this.#place.tab.selection.has(key))
      replaceSelection({ selection: new Set([key]), selectedDisplayIndex: index, lastSelectedIndex: index });
  }

  // Only a move of the focused row scrolls: the tab's state is replaced on
  // every page that arrives, and the list must stay where the user scrolled it.
  #followFocusedRow(): void {
    const index = this.#place.tab.selectedDisplayIndex;
    if (index < 0) this.#scrolledToIndex = -1;
    if (index === this.#scrolledToIndex || index < 0 || index >= this.#loading.count) return;
    this.#scrolledToIndex = index;
    untrack(() => this.#scroll.scrollTo(index));
  }

  // A paged listing whose rows are not all in cannot tell a hidden row from one not read yet.
  #dropHidden(): void {
    this.#dropHiddenDue = false;
    const keys = this.#place.tab.selection;
    if (keys.size === 0 || this.#place.columns) return;
    const shown = new Set<string>();
    for (let i = 0; i < this.#loading.count; i++) {
      const item = this.#loading.itemAt(i);
      if (!item || item.type === 'skeleton') return;
      const key = selectionKeyOf(item);
      if (key !== null && keys.has(key)) shown.add(key);
    }
    if (shown.size !== keys.size) setSelection(shown);
  }

  #applyPending(): void {
    this.#restoreScrollOffset();
    this.#revealPending();
    this.#resolveSuccessor();
    this.#applyPendingRestore();
  }

  #restoreScrollOffset(): void {
    if (this.#offsetToRestore === null) return;
    const offset = this.#offsetToRestore;
    this.#offsetToRestore = null;
    requestAnimationFrame(() => this.#scroll.setOffset(offset));
  }

  #revealPending(): void {
    const tabId = this.#place.tabId;
    const fileId = peekPendingReveal(tabId);
    if (fileId === null) return;
    for (let i = 0; i < this.#loading.count; i++) {
      if (displayFileOf(this.#loading.itemAt(i))?.id !== fileId) continue;
      takePendingReveal(tabId);
      this.#scroll.scrollTo(i, 'center');
      return;
    }
  }

  #resolveSuccessor(): void {
    const tabId = this.#place.tabId;
    const intent = deletionSuccessorOf(tabId);
    if (!intent) return;
    const count = this.#loading.count;
    const total = this.#place.flat ? this.#place.tab.totalCount : count;
    const decision = resolveDeletionSuccessor(intent, this.#loading.rows, count, total);
    if (decision.type === 'drop') dropDeletionSuccessor(tabId);
    if (decision.type !== 'select') return;
    dropDeletionSuccessor(tabId);
    replaceSelection({
      selection: new Set([decision.key]),
      selectedDisplayIndex: decision.index,
      lastSelectedIndex: decision.index,
    });
  }

  #applyPendingRestore(): void {
    const restore = takePendingRestore(this.#place.tabId);
    if (!restore) return;
    replaceSelection({
      selection: new Set(restore.selection),
      selectedDisplayIndex: restore.selectedDisplayIndex,
      lastSelectedIndex: restore.lastSelectedIndex,
    });
    requestAnimationFrame(() => this.#scroll.setOffset(restore.scrollPosition));
  }
}
