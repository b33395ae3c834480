// Records of the catalogue as the native side writes them: files, folders,
// tags, colour labels, saved scopes and the filter they hold.

/** One catalogued file. Times are Unix seconds. */
export interface IndexedFile {
  id: number;
  sourceId: number;
  name: string;
  extension: string | null;
  path: string;
  size: number;
  modifiedAt: number;
  archiveId: number | null;
  archivePath: string | null;
  remoteId: string | null;
  mimeType: string | null;
  isBundle: boolean;
}

/** A subfolder of a cloud or network folder; `id` is its path in the source. */
export interface CloudSubfolder {
  name: string;
  id: string;
}

export interface FolderContents {
  files: IndexedFile[];
  subfolders: string[];
  cloudSubfolders?: CloudSubfolder[];
  bundles: IndexedFile[];
}

/** Folder path → the size and file count of its whole subtree. */
export type FolderSizes = Record<string, { totalSize: number; fileCount: number }>;

export type SortColumn = 'name' | 'size' | 'modified_at' | 'color_label';
export type SortDirection = 'asc' | 'desc';
export type ViewMode = 'flat' | 'folder' | 'column' | 'grid';

export type RelativeDatePreset =
  | 'last7_days'
  | 'last14_days'
  | 'last30_days'
  | 'last_month'
  | 'last3_months'
  | 'last6_months'
  | 'last_year'
  | 'this_month'
  | 'custom_range';

export interface DateRange {
  preset: RelativeDatePreset;
  startDate?: number;
  endDate?: number;
}

export type TagFilterMode = 'or' | 'and';

export interface TagFilter {
  tagIds: number[];
  mode: TagFilterMode;
}

/** The colour-label filter is the one union tagged by `kind`. */
export type ColorLabelFilter = { kind: 'any' } | { kind: 'none' } | { kind: 'specific'; labelIds: number[] };

/** The filter record of listings and scopes; absent or empty parts filter nothing. */
export interface FilterCriteria {
  sourceIds?: number[];
  typeFilters?: string[];
  dateRange?: DateRange;
  searchText?: string;
  pathPrefixes?: string[];
  contentSearchQuery?: string;
  tagFilter?: TagFilter;
  colorLabelFilter?: ColorLabelFilter;
}

export interface Scope {
  id: number;
  name: string;
  filters: FilterCriteria;
  view: ViewMode;
  createdAt: number;
  displayOrder: number;
}

export interface Tag {
  id: number;
  name: string;
  createdAt: number;
}

export interface TagWithCount extends Tag {
  fileCount: number;
}

export interface RenameTagResult {
  tag: Tag;
  merged: boolean;
}

/** The eleven colour keys, in their fixed order. */
export const COLOR_KEYS = [
  'red',
  'orange',
  'amber',
  'yellow',
  'green',
  'teal',
  'blue',
  'indigo',
  'purple',
  'pink',
  'gray',
] as const;
export type ColorKey = (typeof COLOR_KEYS)[number];

export interface ColorLabel {
  id: number;
  name: string;
  colorKey: ColorKey;
  sortOrder: number;
  createdAt: number;
}

export interface ColorLabelWithCount extends ColorLabel {
  fileCount: number;
}

/** What "color-labels-changed" reports. */
export type ColorLabelChange = 'created' | 'renamed' | 'recolored' | 'reordered' | 'deleted' | 'assignment';

/** A catalogue row found for a path (snake_case, as the native side writes it). */
export interface FileIdByPath {
  id: number;
  source_id: number;
  path: string;
}

/** The validity of a boolean name query. */
export type QueryValidity =
  | { state: 'valid'; message: null }
  | { state: 'empty'; message: null }
  | { state: 'malformed'; message: string | null }
  | { state: 'incomplete'; message: string | null };

/** The outcome of unpacking a whole archive beside itself; keys stay snake_case. */
export type ExtractArchiveResult =
  | { type: 'Success'; files_extracted: number; destination_path: string }
  | { type: 'ArchiveNotFound'; archive_path: string }
  | { type: 'ExtractionFailed'; error: string }
  | { type: 'Error'; message: string };
