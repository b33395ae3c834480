// What a tab's navigation path and its history are made of.

import type { FilterCriteria, ViewMode } from '$lib/bridge';

import type { ColumnPathEntry, ColumnSelection, TabLocation } from './tabTypes';

interface Segment {
  /** The text shown for the segment. */
  name: string;
  path: string;
}

/** One step inside a location: a folder, archive or bundle the user entered. */
export type PathSegment =
  | (Segment & { type: 'folder' })
  | (Segment & { type: 'source-root'; sourceId: number })
  | (Segment & { type: 'cloud-folder'; cloudFolderId: string; cloudAccountId: string })
  | (Segment & { type: 'archive'; archiveId: number; internalPath: '' })
  | (Segment & { type: 'archive-folder'; archiveId: number; internalPath: string })
  | (Segment & { type: 'bundle' })
  | (Segment & { type: 'bundle-folder'; bundleSubPath: string });

/** One entry of a back or forward stack: enough to show the pane again as it was. */
export interface HistorySnapshot {
  location: TabLocation;
  navigationPath: PathSegment[];
  viewMode: ViewMode;
  /** Absent for a scope location. */
  filters?: FilterCriteria;
  scrollPosition: number;
  selection: string[];
  selectionTruncated: boolean;
  selectedDisplayIndex: number;
  lastSelectedIndex: number;
  expandedArchives: string[];
  columnPath: ColumnPathEntry[];
  columnSelections: ColumnSelection[];
  columnFocusIndex: number;
}
