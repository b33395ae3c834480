// The display rows of a pane's flat listing: the sparse window of file rows,
// with the members of expanded archives inserted directly below them.

import type { IndexedFile } from '$lib/bridge';
import { toDisplayFile, type DisplayFile, type DisplayItem } from '$lib/views/displayItem';
import { isArchiveFile } from '$lib/views/fileKinds';

export interface ListingWindow {
  fileWindow: ReadonlyMap<number, IndexedFile>;
  totalCount: number;
  archiveContents: ReadonlyMap<string, readonly IndexedFile[]>;
  expandedArchives: ReadonlySet<string>;
  loadingArchives: ReadonlySet<string>;
}

export interface DisplayRows {
  count: number;
  itemAt(index: number): DisplayItem | null;
}

const displayed = new WeakMap<IndexedFile, DisplayFile>();

/** One display record per catalogue row object, so rows drawn again cost nothing. */
export function displayFileFor(file: IndexedFile): DisplayFile {
  let d = displayed.get(file);
  if (!d) displayed.set(file, (d = toDisplayFile(file)));
  return d;
}

function fileItem(w: ListingWindow, fileIndex: number): DisplayItem {
  const row = w.fileWindow.get(fileIndex);
  if (!row) return { type: 'skeleton', fileIndex };
  const file = displayFileFor(row);
  if (!isArchiveFile(file)) return { type: 'file', file, fileIndex };
  return {
    type: 'archive',
    archive: file,
    contentCount: w.archiveContents.get(file.path)?.length ?? null,
    isExpanded: w.expandedArchives.has(file.path),
    isLoading: w.loadingArchives.has(file.path),
    fileIndex,
  };
}

/** Loaded, expanded archive rows with loaded members, by file index. */
function expansionsOf(w: ListingWindow): Array<{ fileIndex: number; members: readonly IndexedFile[] }> {
  if (w.expandedArchives.size === 0) return [];
  const found: Array<{ fileIndex: number; members: readonly IndexedFile[] }> = [];
  for (const [fileIndex, row] of w.fileWindow) {
    if (fileIndex >= w.totalCount || !w.expandedArchives.has(row.path)) continue;
    const members = w.archiveContents.get(row.path);
    if (members && members.length > 0 && isArchiveFile(displayFileFor(row))) found.push({ fileIndex, members });
  }
  return found.sort((a, b) => a.fileIndex - b.fileIndex);
}

/**
 * The rows of a window. Without an expanded archive display row i is file
 * row i; with some, each expansion shifts the rows after it by its member
 * count. A row not loaded yet counts as one skeleton, even if it will turn
 * out to be an expanded archive.
 */
export function buildDisplayRows(w: ListingWindow): DisplayRows {
  const expansions = expansionsOf(w);
  const count = w.totalCount + expansions.reduce((n, e) => n + e.members.length, 0);
  return {
    count,
    itemAt(index) {
      if (index < 0 || index >= count) return null;
      let shift = 0;
      for (const e of expansions) {
        const archiveRow = e.fileIndex + shift;
        if (index <= archiveRow) break;
        if (index <= archiveRow + e.members.length) {
          return { type: 'archived-file', file: displayFileFor(e.members[index - archiveRow - 1]), depth: 1 };
        }
        shift += e.members.length;
      }
      return fileItem(w, index - shift);
    },
  };
}

export const getDisplayItem = (w: ListingWindow, index: number): DisplayItem | null =>
  buildDisplayRows(w).itemAt(index);

export const getTotalDisplayCount = (w: ListingWindow): number => buildDisplayRows(w).count;
