// The records of tabs and panes.

import type { FilterCriteria, IndexedFile, SortColumn, SortDirection, ViewMode } from '$lib/bridge';

import type { HistorySnapshot, PathSegment } from './navigationTypes';

export type PaneId = 'left' | 'right';

/** What a tab shows: a source (optionally opened at one of its folders) or a saved scope. */
export type TabLocation =
  { type: 'source'; sourceId: number; folderPath?: string } | { type: 'scope'; scopeId: number };

/** Why a tab's location cannot be shown. */
export interface TabError {
  type: 'source_unavailable' | 'scope_deleted';
  message: string;
}

/** A range of listing rows; `end` is exclusive. */
export interface IndexRange {
  start: number;
  end: number;
}

/** The column view keeps its own records of open folders and selections. */
export type ColumnPathEntry = unknown;
export type ColumnSelection = unknown;

/** Everything a tab shows, kept so that it can be shown again as the user left it. */
export interface TabState {
  location: TabLocation;
  viewMode: ViewMode;
  sortColumn: SortColumn;
  sortDirection: SortDirection;
  navigationPath: PathSegment[];
  backStack: HistorySnapshot[];
  forwardStack: HistorySnapshot[];
  scrollPosition: number;
  selection: ReadonlySet<string>;
  expandedArchives: ReadonlySet<string>;
  selectedDisplayIndex: number;
  lastSelectedIndex: number;
  filters: FilterCriteria;
  fileWindow: ReadonlyMap<number, IndexedFile>;
  loadedRanges: IndexRange[];
  archiveContents: ReadonlyMap<string, IndexedFile[]>;
  totalCount: number;
  error: TabError | null;
  columnPath: ColumnPathEntry[];
  columnSelections: ColumnSelection[];
  columnFocusIndex: number;
}

/** A tab; records are replaced on every change, never changed in place. */
export interface TabRecord {
  /** A random UUID in its 36-character text form. */
  id: string;
  state: TabState;
  /** Order among the tabs of its pane, 0..n−1. */
  position: number;
  paneId: PaneId;
}

/** Two locations are the same when type and id agree; the folder is not compared. */
export function sameLocation(a: TabLocation | null | undefined, b: TabLocation | null | undefined): boolean {
  if (!a || !b || a.type !== b.type) return false;
  return a.type === 'source' ? a.sourceId === (b as typeof a).sourceId : a.scopeId === (b as typeof a).scopeId;
}
