// Building the preview's file record from a row of the views or from a
// content-search hit.

import type { ContentSearchHit } from '$lib/bridge';
import type { DisplayFile } from '$lib/views/displayItem';

import { extensionOf, previewKind } from './kinds';
import type { MultiSelectionSummary, PreviewFileInfo } from './types';

/** The preview record of a file row; `remote` marks a file of a cloud source. */
export function buildPreviewFileInfo(file: DisplayFile, remote: boolean): PreviewFileInfo {
  const remoteSource = file.cloudSourceId;
  return {
    fileId: file.id,
    name: file.name,
    extension: extensionOf(file.name),
    path: file.path,
    size: file.sizeBytes,
    modifiedAt: file.modifiedAt,
    category: previewKind(file.name),
    isCloud: remote || remoteSource !== null,
    sourceId: remoteSource ?? 0,
    remoteId: file.remoteId,
    archiveId: file.archiveId,
    archivePath: file.archiveId !== null ? file.archivePath : null,
    colorLabel: file.colorLabel ?? null,
  };
}

/** A content-search hit and whether its source is a cloud source. */
export type SearchHitRow = Pick<ContentSearchHit, 'path' | 'source_id' | 'modified_at' | 'size' | 'remote_id'> & {
  isCloud: boolean;
};

/**
 * A search hit has no catalogue row, so its id is a negative hash of its
 * path: it never meets a row's id, and the same hit keeps the same id.
 */
export function searchHitId(path: string): number {
  let h = 0;
  for (let i = 0; i < path.length; i++) h = (Math.imul(h, 31) + path.charCodeAt(i)) | 0;
  if (h > 0) return -h;
  return h === 0 ? -1 : h;
}

export function buildPreviewFileInfoFromSearchHit(hit: SearchHitRow): PreviewFileInfo {
  const name = hit.path.split('/').filter(Boolean).at(-1) ?? hit.path;
  const sourceId = Number.parseInt(hit.source_id, 10);
  return {
    fileId: searchHitId(hit.path),
    name,
    extension: extensionOf(name),
    path: hit.path,
    size: hit.size,
    modifiedAt: hit.modified_at,
    category: previewKind(name),
    isCloud: hit.isCloud,
    sourceId: Number.isNaN(sourceId) ? 0 : sourceId,
    remoteId: hit.remote_id,
    archiveId: null,
  };
}

/** Count, total size and files per type of a multiple selection. */
export function summarizeSelection(files: Array<Pick<DisplayFile, 'sizeBytes' | 'type'>>): MultiSelectionSummary {
  const typeBreakdown: Record<string, number> = {};
  let totalSize = 0;
  for (const file of files) {
    totalSize += file.sizeBytes;
    const type = file.type || 'Unknown';
    typeBreakdown[type] = (typeBreakdown[type] ?? 0) + 1;
  }
  return { count: files.length, totalSize, typeBreakdown };
}
