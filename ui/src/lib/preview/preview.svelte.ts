// The preview store: which file is previewed, what was loaded for it, and
// the summary of a multiple selection. A load starts 150 ms after the
// selection settles, so moving quickly through a list loads only the file
// the user stops on; a newer selection aborts the running load and its late
// result is dropped. Remote files are copied locally first and those copies
// are kept in a size-limited cache. The preview pane has one shared store;
// the column view makes one of its own.

import { invoke } from '$lib/bridge';
import { formatSize } from '$lib/format';
import { PreviewAborted, previewErrorText } from '$lib/preview/failures';
import { buildPreviewFileInfo, buildPreviewFileInfoFromSearchHit, summarizeSelection } from '$lib/preview/fileInfo';
import { loadPreviewContent } from '$lib/preview/loaders';
import { RemoteCopyCache } from '$lib/preview/remoteCopies';
import type { MultiSelectionSummary, PreviewContent, PreviewFileInfo } from '$lib/preview/types';
import type { DisplayFile } from '$lib/views/displayItem';

export const PREVIEW_LOAD_DELAY_MS = 150;

/** Deletes local copies; the page does not care whether it worked. */
function deleteCopies(paths: string[]): void {
  if (paths.length) void invoke('cleanup_preview_temp_files', { paths }).catch(() => {});
}

function isSameVersion(shown: PreviewFileInfo | null, next: PreviewFileInfo): boolean {
  return (
    shown !== null &&
    shown.fileId === next.fileId &&
    shown.path === next.path &&
    shown.size === next.size &&
    shown.modifiedAt === next.modifiedAt
  );
}

export class PreviewStore {
  currentFile = $state<PreviewFileInfo | null>(null);
  content = $state<PreviewContent | null>(null);
  isLoading = $state(false);
  error = $state<string | null>(null);
  multiSelectionSummary = $state<MultiSelectionSummary | null>(null);

  readonly cache = new RemoteCopyCache((path) => deleteCopies([path]));
  #timer: ReturnType<typeof setTimeout> | null = null;
  #abort: AbortController | null = null;

  get totalCacheSize(): number {
    return this.cache.totalSize;
  }

  setFile(info: PreviewFileInfo | null): void {
    if (info === null) return this.clearPreview();
    // The same file under a new name (renamed, moved) is read again from its
    // new path, and a new version of it (rewritten, synced) is read again too.
    if (isSameVersion(this.currentFile, info)) {
      this.multiSelectionSummary = null;
      return;
    }
    this.cancelLoad();
    this.multiSelectionSummary = null;
    this.#showLoading(info);
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.#load(info);
    }, PREVIEW_LOAD_DELAY_MS);
  }

  setMultiSelection(files: Array<Pick<DisplayFile, 'sizeBytes' | 'type'>>): void {
    this.#clearFile();
    this.multiSelectionSummary = summarizeSelection(files);
  }

  clearPreview(): void {
    this.#clearFile();
    this.multiSelectionSummary = null;
  }

  cancelLoad(): void {
    if (this.#timer) clearTimeout(this.#timer);
    this.#timer = null;
    this.#abort?.abort();
    this.#abort = null;
  }

  evictCache(): void {
    this.cache.trim();
  }

  getCacheTempPaths(): string[] {
    return this.cache.tempPaths();
  }

  /** Deletes every cached copy; for a view that goes away with its own store. */
  discardCopies(): void {
    deleteCopies(this.getCacheTempPaths());
  }

  readonly buildPreviewFileInfo = buildPreviewFileInfo;
  readonly buildPreviewFileInfoFromSearchHit = buildPreviewFileInfoFromSearchHit;
  readonly formatFileSize = formatSize;

  #clearFile(): void {
    this.cancelLoad();
    this.currentFile = null;
    this.content = null;
    this.isLoading = false;
    this.error = null;
  }

  #showLoading(info: PreviewFileInfo): void {
    this.currentFile = info;
    this.content = null;
    this.isLoading = true;
    this.error = null;
  }

  async #load(info: PreviewFileInfo): Promise<void> {
    this.#abort?.abort();
    const abort = new AbortController();
    this.#abort = abort;
    this.#showLoading(info);
    // A member of an archive is not read; the file card names its archive.
    if (info.archiveId !== null) {
      this.content = { fileId: info.fileId, category: 'unsupported' };
      this.isLoading = false;
      return;
    }
    try {
      const content = await loadPreviewContent(info, abort.signal, this.cache);
      if (abort.signal.aborted) return;
      this.content = content;
    } catch (failure) {
      if (abort.signal.aborted || failure instanceof PreviewAborted) return;
      this.error = previewErrorText(failure);
    }
    this.isLoading = false;
  }
}

/** The store the preview pane shows. */
export const previewStore = new PreviewStore();
