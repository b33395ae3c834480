// The rows every file view shows: display records of catalogue rows, the
// items of a listing tagged by `type`, and the selection key of each item.

import type { ColorLabel, IndexedFile, Tag } from '$lib/bridge';
import { formatDate, formatSize } from '$lib/format';

/** One catalogue row as the views show it. */
export interface DisplayFile {
  id: number;
  name: string;
  /** The extension in upper case, or "FILE". */
  type: string;
  path: string;
  sizeFormatted: string;
  dateFormatted: string;
  sizeBytes: number;
  modifiedAt: number;
  archiveId: number | null;
  archivePath: string | null;
  /** The source of a cloud or network file (one with a remote id), else null. */
  cloudSourceId: number | null;
  remoteId: string | null;
  /** Decorations merged in from the tag and colour-label caches. */
  tags?: Array<Pick<Tag, 'id' | 'name'>>;
  colorLabel?: Pick<ColorLabel, 'id' | 'name' | 'colorKey'> | null;
}

export interface FolderItem {
  type: 'folder';
  path: string;
  name: string;
  depth: number;
  isExpanded: boolean;
  childCount: number;
  sourceId: number | null;
  cloudFolderId?: string;
}

export type DisplayItem =
  | { type: 'skeleton'; fileIndex: number }
  | { type: 'file'; file: DisplayFile; fileIndex: number }
  | {
      type: 'archive';
      archive: DisplayFile;
      contentCount: number | null;
      isExpanded: boolean;
      isLoading: boolean;
      fileIndex: number;
    }
  | { type: 'archived-file'; file: DisplayFile; depth: number }
  | FolderItem
  | { type: 'bundle'; file: DisplayFile; fileIndex: number }
  | { type: 'parent-directory' };

export type DisplayItemType = DisplayItem['type'];

export function toDisplayFile(f: IndexedFile): DisplayFile {
  return {
    id: f.id,
    name: f.name,
    type: f.extension ? f.extension.toUpperCase() : 'FILE',
    path: f.path,
    sizeFormatted: formatSize(f.size),
    dateFormatted: formatDate(f.modifiedAt),
    sizeBytes: f.size,
    modifiedAt: f.modifiedAt,
    archiveId: f.archiveId,
    archivePath: f.archivePath,
    cloudSourceId: f.remoteId ? f.sourceId : null,
    remoteId: f.remoteId,
  };
}

export const PARENT_DIR_KEY = 'parent-dir:..';

export const fileKey = (id: number): string => `file:${id}`;
export const folderKey = (path: string): string => `folder:${path}`;

/** The catalogue id a "file:{id}" key names, else null. */
export function fileIdOfKey(key: string): number | null {
  if (!key.startsWith('file:')) return null;
  const id = Number(key.slice(5));
  return Number.isInteger(id) ? id : null;
}

/** The folder path a "folder:{path}" key names, else null. */
export const folderPathOfKey = (key: string): string | null => (key.startsWith('folder:') ? key.slice(7) : null);

/** Placeholder rows (id 0 or less) and skeletons have no key and cannot be selected. */
export function selectionKeyOf(item: DisplayItem | null | undefined): string | null {
  switch (item?.type) {
    case 'file':
    case 'archived-file':
    case 'bundle':
      return item.file.id > 0 ? fileKey(item.file.id) : null;
    case 'archive':
      return item.archive.id > 0 ? fileKey(item.archive.id) : null;
    case 'folder':
      return folderKey(item.path);
    case 'parent-directory':
      return PARENT_DIR_KEY;
    default:
      return null;
  }
}

/** The display record a row stands for: a file, member, bundle or archive; else null. */
export function displayFileOf(item: DisplayItem | null | undefined): DisplayFile | null {
  switch (item?.type) {
    case 'file':
    case 'archived-file':
    case 'bundle':
      return item.file;
    case 'archive':
      return item.archive;
    default:
      return null;
  }
}

/** The path of a row that stands for a file, an archive member or an archive; else null. */
export function filePathOf(item: DisplayItem | null): string | null {
  if (!item) return null;
  if (item.type === 'file' || item.type === 'archived-file') return item.file.path;
  return item.type === 'archive' ? item.archive.path : null;
}

/** The catalogue id of a row that is a file or an archive member; else null. */
export function fileIdOf(item: DisplayItem | null): number | null {
  if (item?.type === 'file' || item?.type === 'archived-file') return item.file.id;
  return null;
}
