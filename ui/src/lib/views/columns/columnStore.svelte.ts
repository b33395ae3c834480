// The column view's state: a row of columns, each listing the folder
// selected in the column to its left, and whether the preview column
// follows. Each store reads in a read group of its own ("column:{n}"):
// opening a root or re-initialising raises the group's generation so older
// reads stop, while a folder opened beside others reads in the current
// generation so that its siblings keep loading.

import {
  classifyFailure,
  invoke,
  pathSeparators,
  type FilterCriteria,
  type FolderContents,
  type SortColumn,
  type SortDirection,
  type Source,
} from '$lib/bridge';
import { readLimiter } from '$lib/listing/readLimiter';
import { currentReadGeneration, nextReadGeneration } from '$lib/listing/readGroups';
import type { ColumnViewStore } from '$lib/page/viewHandles';
import { settings } from '$lib/state/settings.svelte';
import { sortDisplayItems } from '$lib/views/sortItems';

import {
  captureDeletionSuccessor,
  resolveDeletionSuccessor,
  type Deletion,
  type DeletionSuccessorIntent,
} from '../deleteSuccessor';
import { selectionKeyOf, type DisplayItem, type FolderItem } from '../displayItem';
import type { RowsAccessor } from '../rowsAccessor';
import { sourceRoots } from '../folderLocation';
import { buildFolderRows } from '../folderRows';

export const COLUMN_WIDTH_DEFAULT = 220;
export const COLUMN_WIDTH_MIN = 120;
export const COLUMN_WIDTH_MAX = 600;

export interface Column {
  /** Identifies the column while it lives, so a late listing finds its own. */
  id: number;
  folderPath: string;
  folderName: string;
  contents: FolderContents | null;
  displayItems: DisplayItem[];
  selectedIndices: number[];
  width: number;
  isLoading: boolean;
  error: string | null;
  cloudFolderId: string | null;
  cloudAccountId: string | null;
  bundlePath: string | null;
  bundleSubPath: string | null;
}

export interface CloudRoot {
  folderId: string;
  accountId: string;
}

export interface SerializedColumns {
  columnPath: string[];
  columnSelections: number[];
  columnFocusIndex: number;
}

/** The last segment of a path; "/" for the root. */
export function columnName(path: string, linux?: boolean): string {
  const segments = path.split(pathSeparators(linux)).filter(Boolean);
  return segments.at(-1) ?? '/';
}

/** A file, archive, archive member or bundle: what the preview column shows. */
export const isPreviewable = (item: DisplayItem | null | undefined): boolean =>
  item?.type === 'file' || item?.type === 'archive' || item?.type === 'archived-file' || item?.type === 'bundle';

/** The folder a row opens in the next column, or null. */
const folderPathOf = (item: DisplayItem | undefined): string | null => (item?.type === 'folder' ? item.path : null);

const rowsOf = (column: Column): RowsAccessor => ({
  count: () => column.displayItems.length,
  keyAt: (i) => selectionKeyOf(column.displayItems[i]),
});

/**
 * How a folder opens to the right: entered (by the keys, which go on into it:
 * it is focused with its first row selected), or beside the clicked row,
 * which stays the selection while the folder is listed with nothing selected.
 */
export type Opening = 'enter' | 'beside';

const clampWidth = (width: number) => Math.min(COLUMN_WIDTH_MAX, Math.max(COLUMN_WIDTH_MIN, Math.round(width)));

let storeCount = 0;
let columnCount = 0;

export class ColumnStore implements ColumnViewStore {
  columns = $state<Column[]>([]);
  focusedColumnIndex = $state(0);
  sourceId = $state<number | null>(null);
  rootPath = $state('');
  sortColumn = $state<SortColumn>('name');
  sortDirection = $state<SortDirection>('asc');
  previewColumnVisible = $state(false);
  filters: FilterCriteria = {};
  isCloud = false;
  readonly group = `column:${++storeCount}`;
  #onSourceRootOpen: ((item: FolderItem) => void) | null = null;
  #onBeforeNavigate: (() => void) | null = null;
  // Set while a click that history has recorded already goes on to open a folder.
  #recorded = false;
  #successor: DeletionSuccessorIntent | null = null;

  isActive(): boolean {
    return this.columns.length > 0;
  }

  // Setting up.

  initialize(
    sourceId: number,
    rootPath: string,
    sortColumn: SortColumn,
    sortDirection: SortDirection,
    savedPath: string[] | null = null,
    cloudRoot: CloudRoot | null = null,
    filters: FilterCriteria = {},
  ): void {
    Object.assign(this, {
      sourceId,
      rootPath,
      sortColumn,
      sortDirection,
      filters: structuredClone($state.snapshot(filters)),
    });
    this.isCloud = cloudRoot !== null;
    this.previewColumnVisible = false;
    const paths = savedPath?.length ? savedPath : [rootPath];
    this.columns = paths.map((path, i) =>
      this.#newColumn(path, i === 0 ? columnName(rootPath) : columnName(path), {
        cloudFolderId: cloudRoot ? (i === 0 ? cloudRoot.folderId : path) : null,
        cloudAccountId: cloudRoot?.accountId ?? null,
      }),
    );
    this.focusedColumnIndex = this.columns.length - 1;
    const gen = nextReadGeneration(this.group);
    for (const column of this.columns) void this.#load(column.id, gen);
  }

  initializeMultiSource(
    sourceIds: number[],
    sources: readonly Source[],
    sortColumn: SortColumn,
    sortDirection: SortDirection,
    counts?: Readonly<Record<string, number>>,
    filters: FilterCriteria = {},
  ): void {
    Object.assign(this, {
      sourceId: null,
      rootPath: '',
      sortColumn,
      sortDirection,
      filters: structuredClone($state.snapshot(filters)),
    });
    this.previewColumnVisible = false;
    const column = this.#newColumn('', 'Sources', {});
    column.displayItems = sourceRoots(sourceIds, sources, counts);
    column.isLoading = false;
    this.columns = [column];
    this.focusedColumnIndex = 0;
  }

  restorePath(columnPath: string[], columnSelections: number[], focusIndex: number): void {
    if (this.sourceId !== null)
      this.initialize(
        this.sourceId,
        this.rootPath,
        this.sortColumn,
        this.sortDirection,
        columnPath,
        this.#cloudRoot(),
        this.filters,
      );
    this.applySavedSelections(columnSelections, focusIndex);
  }

  /** Selects the saved row of each column and focuses the saved column once the columns are listed. */
  applySavedSelections(columnSelections: number[], focusIndex: number): void {
    this.#pendingSelections = { columnSelections, focusIndex };
    this.#applyPendingSelections();
  }

  #pendingSelections: { columnSelections: number[]; focusIndex: number } | null = null;

  /** Saved selections apply as the restored columns' listings arrive. */
  #applyPendingSelections(): void {
    const pending = this.#pendingSelections;
    if (!pending || this.columns.some((c) => c.isLoading)) return;
    this.#pendingSelections = null;
    this.columns.forEach((column, i) => {
      // A column with another to its right shows that one's folder selected,
      // wherever its row now is; the saved index answers for the last column.
      const next = this.columns[i + 1];
      const opened = next ? column.displayItems.findIndex((item) => folderPathOf(item) === next.folderPath) : -1;
      const index = opened >= 0 ? opened : ((pending.columnSelections[i] as number | undefined) ?? -1);
      column.selectedIndices = index >= 0 && index < column.displayItems.length ? [index] : [];
    });
    this.focusedColumnIndex = Math.max(0, Math.min(pending.focusIndex, this.columns.length - 1));
    this.previewColumnVisible = isPreviewable(this.firstSelectedItem());
  }

  serializePath(): SerializedColumns {
    return {
      columnPath: this.columns.map((c) => c.folderPath),
      columnSelections: this.columns.map((c) => c.selectedIndices[0] ?? -1),
      columnFocusIndex: this.focusedColumnIndex,
    };
  }

  setOnSourceRootOpen(callback: ((item: FolderItem) => void) | null): void {
    this.#onSourceRootOpen = callback;
  }

  setOnBeforeNavigate(callback: (() => void) | null): void {
    this.#onBeforeNavigate = callback;
  }

  clear(): void {
    nextReadGeneration(this.group);
    this.columns = [];
    this.focusedColumnIndex = 0;
    this.previewColumnVisible = false;
  }

  // Opening.

  openSourceRoot(
    columnIndex: number,
    sourceId: number,
    rootPath: string,
    name: string,
    sortColumn: SortColumn,
    sortDirection: SortDirection,
    cloudRoot: CloudRoot | null = null,
  ): void {
    this.#beforeNavigate();
    Object.assign(this, { sourceId, rootPath, sortColumn, sortDirection });
    this.isCloud = cloudRoot !== null;
    const column = this.#newColumn(rootPath, name, {
      cloudFolderId: cloudRoot?.folderId ?? null,
      cloudAccountId: cloudRoot?.accountId ?? null,
    });
    this.#append(columnIndex, column, nextReadGeneration(this.group), 'enter');
  }

  openFolder(
    columnIndex: number,
    path: string,
    name: string,
    cloudFolderId: string | null = null,
    cloudAccountId: string | null = null,
    opening: Opening = 'enter',
  ): void {
    if (this.sourceId === null) return;
    this.#beforeNavigate();
    this.previewColumnVisible = false;
    const column = this.#newColumn(path, name, { cloudFolderId, cloudAccountId });
    this.#append(columnIndex, column, currentReadGeneration(this.group), opening);
  }

  openBundle(columnIndex: number, bundlePath: string, name: string): void {
    this.openBundleFolder(columnIndex, bundlePath, null, name);
  }

  openBundleFolder(columnIndex: number, bundlePath: string, subPath: string | null, name: string): void {
    this.#beforeNavigate();
    this.previewColumnVisible = false;
    const path = subPath ? `${bundlePath}/${subPath}` : bundlePath;
    const column = this.#newColumn(path, name, { bundlePath, bundleSubPath: subPath });
    this.#append(columnIndex, column, currentReadGeneration(this.group), 'bundle');
  }

  openFolderItem(columnIndex: number, item: FolderItem, opening: Opening = 'enter'): void {
    const column = this.columns[columnIndex];
    if (columnIndex === 0 && item.sourceId !== null && this.sourceId === null) return this.#onSourceRootOpen?.(item);
    if (column?.bundlePath) {
      const subPath = item.path.slice(column.bundlePath.length + 1);
      return this.openBundleFolder(columnIndex, column.bundlePath, subPath, item.name);
    }
    this.openFolder(
      columnIndex,
      item.path,
      item.name,
      item.cloudFolderId ?? null,
      column?.cloudAccountId ?? null,
      opening,
    );
  }

  /**
   * A plain click on a folder row: the row is selected and its folder listed
   * to the right. History records the columns as they were before the click.
   */
  clickFolderRow(columnIndex: number, rowIndex: number): void {
    const item = this.columns[columnIndex]?.displayItems[rowIndex];
    if (item?.type !== 'folder') return;
    this.#beforeNavigate();
    this.#recorded = true;
    try {
      this.selectItem(columnIndex, rowIndex);
      const sourceRoot = columnIndex === 0 && item.sourceId !== null && this.sourceId === null;
      this.openFolderItem(columnIndex, item, sourceRoot ? 'enter' : 'beside');
    } finally {
      this.#recorded = false;
    }
  }

  // Selecting.

  selectItem(columnIndex: number, rowIndex: number): void {
    const column = this.columns[columnIndex];
    if (!column || column.bundlePath) return;
    const item = column.displayItems[rowIndex];
    if (!item) return;
    column.selectedIndices = [rowIndex];
    this.focusedColumnIndex = columnIndex;
    if (isPreviewable(item)) {
      this.columns.splice(columnIndex + 1);
      this.previewColumnVisible = true;
    } else this.previewColumnVisible = false;
  }

  toggleSelect(columnIndex: number, rowIndex: number): void {
    this.#changeSelection(columnIndex, (selected) =>
      selected.includes(rowIndex)
        ? selected.filter((i) => i !== rowIndex)
        : [...selected, rowIndex].sort((a, b) => a - b),
    );
  }

  selectRange(columnIndex: number, from: number, to: number): void {
    const [low, high] = from <= to ? [from, to] : [to, from];
    this.#changeSelection(columnIndex, () => Array.from({ length: high - low + 1 }, (_, i) => low + i));
  }

  selectAll(columnIndex: number): void {
    this.#changeSelection(columnIndex, (_, count) => Array.from({ length: count }, (_, i) => i));
  }

  setFocusedColumn(columnIndex: number): void {
    if (columnIndex >= 0 && columnIndex < this.columns.length) this.focusedColumnIndex = columnIndex;
  }

  resizeColumn(columnIndex: number, width: number): void {
    const column = this.columns[columnIndex];
    if (column) column.width = clampWidth(width);
  }

  // Keys.

  moveUp(): void {
    const column = this.columns[this.focusedColumnIndex];
    if (!column?.displayItems.length) return;
    const first = column.selectedIndices.length ? Math.min(...column.selectedIndices) - 1 : 0;
    this.selectItem(this.focusedColumnIndex, Math.max(0, first));
  }

  moveDown(): void {
    const column = this.columns[this.focusedColumnIndex];
    if (!column?.displayItems.length) return;
    const next = column.selectedIndices.length ? Math.max(...column.selectedIndices) + 1 : 0;
    this.selectItem(this.focusedColumnIndex, Math.min(column.displayItems.length - 1, next));
  }

  moveLeft(): void {
    if (this.focusedColumnIndex === 0) return;
    this.columns[this.focusedColumnIndex].selectedIndices = [];
    this.focusedColumnIndex--;
    this.previewColumnVisible = false;
  }

  moveRight(): void {
    const item = this.firstSelectedItem();
    const next = this.columns[this.focusedColumnIndex + 1];
    if (item?.type === 'folder' && next?.folderPath !== folderPathOf(item))
      return this.openFolderItem(this.focusedColumnIndex, item);
    if (!next) return;
    // The folder is listed already (a click opened it): go into it.
    this.focusedColumnIndex++;
    if (item?.type === 'folder' && !next.selectedIndices.length) this.#selectFirstRow(next);
  }

  // What the page's keyboard asks of the view.

  focusedColumn = (): number => this.focusedColumnIndex;

  moveFocus(step: number): void {
    if (step < 0) this.moveUp();
    else this.moveDown();
  }

  /** Shift with an arrow: from the first selected row to one past the last (or before the first). */
  extendSelection(step: number): void {
    const column = this.columns[this.focusedColumnIndex];
    if (!column?.displayItems.length) return;
    const selected = column.selectedIndices;
    const anchor = selected[0] ?? 0;
    const last = column.displayItems.length - 1;
    const edge =
      step > 0 ? Math.min(last, Math.max(...selected, anchor) + 1) : Math.max(0, Math.min(...selected, anchor) - 1);
    this.selectRange(this.focusedColumnIndex, anchor, edge);
  }

  selectAllInFocusedColumn(): void {
    this.selectAll(this.focusedColumnIndex);
  }

  columnAt(index: number): Column | null {
    return this.columns[index] ?? null;
  }

  firstSelectedItem(): DisplayItem | null {
    const column = this.columns[this.focusedColumnIndex];
    const index = column?.selectedIndices[0];
    return index === undefined ? null : (column.displayItems[index] ?? null);
  }

  focusFirstItem(): void {
    const column = this.columns[this.focusedColumnIndex];
    if (column?.displayItems.length && column.selectedIndices.length === 0) this.selectItem(this.focusedColumnIndex, 0);
  }

  /** The selected rows of the focused column, in order. */
  selectedItems(): DisplayItem[] {
    const column = this.columns[this.focusedColumnIndex];
    return column ? column.selectedIndices.flatMap((i) => column.displayItems[i] ?? []) : [];
  }

  clearFocusedSelection(): void {
    const column = this.columns[this.focusedColumnIndex];
    if (column) column.selectedIndices = [];
  }

  // Deleting.

  /**
   * Remembers, before a deletion, which row of the focused column to select
   * once it is gone; the returned function arms that choice when the
   * deletion succeeded.
   */
  captureDeleteSuccessor(deletion: Deletion): () => void {
    const column = this.columns[this.focusedColumnIndex];
    const intent = column
      ? captureDeletionSuccessor(rowsOf(column), deletion, Math.max(0, ...column.selectedIndices))
      : null;
    return () => {
      this.#successor = intent;
      this.#resolveSuccessor();
    };
  }

  /** Selects the successor once the focused column has been listed without the deleted rows. */
  #resolveSuccessor(): void {
    const intent = this.#successor;
    const index = this.focusedColumnIndex;
    const column = this.columns[index];
    if (!intent || column?.isLoading) return;
    const count = column?.displayItems.length ?? 0;
    const decision =
      count === 0 ? ({ type: 'drop' } as const) : resolveDeletionSuccessor(intent, rowsOf(column), count, count);
    if (decision.type === 'wait') return;
    this.#successor = null;
    if (decision.type === 'select') this.selectItem(index, decision.index);
  }

  // Listing again.

  refreshColumn(columnIndex: number): void {
    const column = this.columns[columnIndex];
    // The "Sources" column is built here, not listed.
    if (!column || this.sourceId === null) return;
    column.isLoading = true;
    column.error = null;
    void this.#load(column.id, currentReadGeneration(this.group));
  }

  refreshAllColumns(): void {
    for (let i = 0; i < this.columns.length; i++) this.refreshColumn(i);
  }

  updateSort(sortColumn: SortColumn, sortDirection: SortDirection): void {
    this.sortColumn = sortColumn;
    this.sortDirection = sortDirection;
    for (const column of this.columns) {
      column.displayItems = column.contents
        ? this.#rows(column, column.contents)
        : sortDisplayItems(column.displayItems, sortColumn, sortDirection);
    }
  }

  setFilters(filters: FilterCriteria): void {
    this.filters = structuredClone($state.snapshot(filters));
    nextReadGeneration(this.group);
    this.refreshAllColumns();
  }

  #changeSelection(columnIndex: number, change: (selected: number[], count: number) => number[]): void {
    const column = this.columns[columnIndex];
    if (!column || column.bundlePath) return;
    column.selectedIndices = change(column.selectedIndices, column.displayItems.length).filter(
      (i) => i >= 0 && i < column.displayItems.length,
    );
    this.focusedColumnIndex = columnIndex;
    this.previewColumnVisible = false;
  }

  #cloudRoot(): CloudRoot | null {
    const first = this.columns[0];
    return this.isCloud && first?.cloudFolderId && first.cloudAccountId
      ? { folderId: first.cloudFolderId, accountId: first.cloudAccountId }
      : null;
  }

  #newColumn(folderPath: string, folderName: string, extra: Partial<Column>): Column {
    return {
      id: ++columnCount,
      folderPath,
      folderName,
      contents: null,
      displayItems: [],
      selectedIndices: [],
      width: COLUMN_WIDTH_DEFAULT,
      isLoading: true,
      error: null,
      cloudFolderId: null,
      cloudAccountId: null,
      bundlePath: null,
      bundleSubPath: null,
      ...extra,
    };
  }

  #beforeNavigate(): void {
    if (!this.#recorded) this.#onBeforeNavigate?.();
  }

  /** Selects the first row of a column that has just been entered; a file there shows in the preview. */
  #selectFirstRow(column: Column): void {
    if (!column.displayItems.length || column.bundlePath) return;
    column.selectedIndices = [0];
    this.previewColumnVisible =
      this.columns[this.focusedColumnIndex]?.id === column.id && column.displayItems[0]?.type !== 'folder';
  }

  /**
   * Drops the columns after `columnIndex`, appends `column` and lists it.
   * Entered, it is focused and its first row selected once listed; beside a
   * click, the focus stays on the clicked column; a bundle column is focused
   * with nothing selected.
   */
  async #append(columnIndex: number, column: Column, gen: number, opening: Opening | 'bundle'): Promise<void> {
    this.columns.splice(columnIndex + 1, this.columns.length, column);
    if (opening !== 'beside') this.focusedColumnIndex = this.columns.length - 1;
    await this.#load(column.id, gen);
    const live = this.columns.find((c) => c.id === column.id);
    if (opening === 'enter' && live && !live.selectedIndices.length) this.#selectFirstRow(live);
  }

  #rows(column: Column, contents: FolderContents): DisplayItem[] {
    const options = {
      sortColumn: this.sortColumn,
      sortDirection: this.sortDirection,
      withParent: false,
      isCloud: this.isCloud,
    };
    return buildFolderRows(contents, column.folderPath, new Map(), options);
  }

  async #load(columnId: number, gen: number): Promise<void> {
    const column = this.columns.find((c) => c.id === columnId);
    if (!column || this.sourceId === null) return;
    try {
      const contents = await this.#read(column, gen);
      const live = this.columns.find((c) => c.id === columnId);
      if (!live) return;
      live.contents = contents;
      const selectedKeys = live.selectedIndices.map((i) => selectionKeyOf(live.displayItems[i]));
      live.displayItems = this.#rows(live, contents);
      live.selectedIndices = this.#indicesOf(live, selectedKeys);
      live.isLoading = false;
    } catch (failure) {
      if (classifyFailure(failure).type === 'readCancelled') return;
      const live = this.columns.find((c) => c.id === columnId);
      if (!live) return;
      live.isLoading = false;
      live.error = typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure);
    } finally {
      this.#applyPendingSelections();
      this.#resolveSuccessor();
    }
  }

  /**
   * Where the rows selected before a listing are now: rows above them may
   * have come or gone. Rows no longer listed leave the selection; before the
   * first listing the indices stand as they are (a saved selection).
   */
  #indicesOf(column: Column, keys: Array<string | null>): number[] {
    if (keys.every((k) => k === null)) return column.selectedIndices.filter((i) => i < column.displayItems.length);
    const wanted = new Set(keys);
    return column.displayItems.flatMap((item, i) => (wanted.has(selectionKeyOf(item)) ? [i] : []));
  }

  #read(column: Column, gen: number): Promise<FolderContents> {
    if (column.bundlePath)
      return invoke('browse_bundle_contents', { bundlePath: column.bundlePath, subPath: column.bundleSubPath }).then(
        (c) => ({ ...c, cloudSubfolders: [] }),
      );
    const args = {
      sourceId: this.sourceId!,
      // The folder as a listing names it; a drive's root id "root" names no folder there.
      folderPath: column.folderPath,
      sortBy: this.sortColumn,
      sortDir: this.sortDirection,
      showHidden: settings.showHidden.current,
      filters: this.filters,
      cancelGroup: this.group,
      cancelGen: gen,
    };
    return readLimiter.run(() => invoke('get_folder_contents', args));
  }
}
