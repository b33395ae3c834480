// What the main page asks of the file view in each pane: the operations the
// keyboard, the toolbar and the palette act through. Each view registers its
// handle while it is shown; the page reads the active pane's.

import { paneStore } from '$lib/state/panes.svelte';
import type { PaneId } from '$lib/state/tabTypes';
import type { Deletion } from '$lib/views/deleteSuccessor';
import type { DisplayFile, DisplayItem, FolderItem } from '$lib/views/displayItem';

/** A column's folder and rows, as drops onto it read them. */
export interface DropColumn {
  folderPath: string;
  cloudFolderId: string | null;
  /** Set for a column inside an application bundle. */
  bundlePath: string | null;
  displayItems: DisplayItem[];
}

/** The column view's keyboard and drop side, while that view is shown. */
export interface ColumnViewStore {
  isActive(): boolean;
  /** The source the columns list; null while they show the roots of several. */
  readonly sourceId: number | null;
  columnAt(index: number): DropColumn | null;
  /** The column with the keyboard focus, from 0. */
  focusedColumn(): number;
  moveLeft(): void;
  moveRight(): void;
  moveFocus(step: number): void;
  extendSelection(step: number): void;
  selectAllInFocusedColumn(): void;
  /** The first selected item of the focused column. */
  firstSelectedItem(): DisplayItem | null;
  /** Focuses the first item when the focused column has items and no selection. */
  focusFirstItem(): void;
}

export interface FileViewHandle {
  getEffectiveTotalCount(): number;
  getKeyForIndex(index: number): string | null;
  getItemAtIndex(index: number): DisplayItem | null;
  getAllSelectionKeys(): string[];
  getRangeSelectionKeys(from: number, to: number): string[];
  getGridItemsPerRow(): number;
  clearGridFocusedIndex(): void;
  scrollToIndex(index: number): void;
  getColumnViewStore(): ColumnViewStore | null;
  isArchiveExpanded(path: string): boolean;
  toggleArchiveExpanded(archiveId: number, archivePath: string): void;
  startRename(fileId: number): void;
  startFolderRename(path: string): void;
  triggerNewFolder(): void;
  openSelectedFile(): void;
  navigateIntoSelected(): boolean;
  /** Gives the keyboard focus to the file list. */
  focus(): void;
  /** The display records of the selected rows. */
  getSelectedDisplayRows(): DisplayFile[];
  /** The selected files and folders, for the clipboard, drags and deletions. */
  getSelectedFiles(): DisplayFile[];
  getSelectedFolders(): FolderItem[];
  /** Whether any selected row is a member of an archive. */
  hasArchiveContent(): boolean;
  /** Reloads the pane's listing and keeps its scroll offset. */
  refreshWithScrollPreservation(): void;
  paneAwareRefresh(): void;
  /** The action the deletion flow runs once the deletion succeeded. */
  captureDeleteSuccessor(deletion: Deletion, anchorIndex: number): () => void;
  invalidateTagCache(fileIds: number[]): void;
  invalidateColorLabelCache(fileIds: number[]): void;
}

const handles = new Map<PaneId, FileViewHandle>();

/** A view registers its pane's handle; the returned function unregisters it. */
export function registerViewHandle(pane: PaneId, handle: FileViewHandle): () => void {
  handles.set(pane, handle);
  return () => {
    if (handles.get(pane) === handle) handles.delete(pane);
  };
}

export function viewHandleFor(pane: PaneId): FileViewHandle | null {
  return handles.get(pane) ?? null;
}

/** The file view of the single pane, or of the active pane in split view. */
export function activeViewHandle(): FileViewHandle | null {
  return viewHandleFor(paneStore.activePaneId);
}
