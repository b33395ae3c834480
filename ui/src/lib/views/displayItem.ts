// The rows every file view shows: display records of catalogue rows and the
// items of a listing, tagged by `type`.

/** One catalogue row as the views show it. */
export interface DisplayFile {
  id: number;
  name: string;
  type: string;
  path: string;
  sizeFormatted: string;
  dateFormatted: string;
  sizeBytes: number;
  modifiedAt: number;
  archiveId: number | null;
  archivePath: string | null;
  cloudSourceId: number | null;
  remoteId: string | null;
}

export type DisplayItem =
  | { type: 'skeleton'; fileIndex: number }
  | { type: 'file'; file: DisplayFile; fileIndex: number }
  | { type: 'archive'; archive: DisplayFile; contentCount: number | null; isExpanded: boolean; isLoading: boolean; fileIndex: number }
  | { type: 'archived-file'; file: DisplayFile; depth: number }
  | {
      type: 'folder';
      path: string;
      name: string;
      depth: number;
      isExpanded: boolean;
      childCount: number;
      sourceId: number | null;
      cloudFolderId?: string;
    }
  | { type: 'bundle'; file: DisplayFile; fileIndex: number }
  | { type: 'parent-directory' };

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
