// Dragging from one pane's file view: which item a press landed on and what
// dragging it moves. Rows inside a bundle, a source's root and anything inside
// an archive stay where they are.

import { isCloudSource } from '$lib/bridge';
import { findSource } from '$lib/listing/listingTabs';
import { asTransferFile, asTransferFolder, fileItemOf, folderRefOf, type TransferItem } from '$lib/operations/items';
import type { ColumnStore } from '$lib/views/columns/columnStore.svelte';
import { displayFileOf, selectionKeyOf, type DisplayItem, type FolderItem } from '$lib/views/displayItem';

import type { FolderLoading } from './folderLoading.svelte';
import type { FolderPlace } from './folderPlace.svelte';
import type { FolderSelection } from './folderSelection.svelte';

const ARCHIVED_NOT_DRAGGED = 'Files inside archives cannot be dragged. Extract them first.';

export interface FolderDragParts {
  place: FolderPlace;
  loading: FolderLoading;
  selection: FolderSelection;
  columns: ColumnStore;
}

/** What a press on `item` drags, or the text that says why it drags nothing. */
export function dragItemsFor(
  { place, selection, columns }: FolderDragParts,
  item: DisplayItem,
): TransferItem[] | string {
  if (place.insideBundle) return [];
  // A source's root stays where it is.
  if (item.type === 'folder' && item.sourceId !== null) return [];
  if (item.type === 'archived-file' || displayFileOf(item)?.archiveId) return ARCHIVED_NOT_DRAGGED;
  const source = place.columns ? findSource(columns.sourceId) : place.listedSource;
  const folderOf = (f: FolderItem) =>
    asTransferFolder(folderRefOf(f, source?.id ?? 0, source ? isCloudSource(source) : null));
  const key = selectionKeyOf(item);
  const chosen = place.tab.selection;
  if (key && chosen.has(key) && chosen.size > 1) {
    if (selection.hasArchiveContent()) return ARCHIVED_NOT_DRAGGED;
    return [...selection.files().map((f) => asTransferFile(fileItemOf(f))), ...selection.folders().map(folderOf)];
  }
  if (item.type === 'folder') return [folderOf(item)];
  const file = displayFileOf(item);
  return file && file.id > 0 ? [asTransferFile(fileItemOf(file))] : [];
}

/** The row, card or column row a press landed on; rows inside a bundle are not draggable. */
export function pressedItem({ place, loading, columns }: FolderDragParts, target: Element): DisplayItem | null {
  if (place.columns) {
    const row = target.closest('[data-column-item][data-row-index][data-draggable="true"]');
    const column = Number(row?.closest('[data-column-index]')?.getAttribute('data-column-index'));
    return row ? (columns.columnAt(column)?.displayItems[Number(row.getAttribute('data-row-index'))] ?? null) : null;
  }
  const row = target.closest('[role="row"][data-index], [data-testid="grid-card"][data-index]');
  return row ? loading.itemAt(Number(row.getAttribute('data-index'))) : null;
}
