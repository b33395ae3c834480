// Loading what a preview shows, one loader per preview kind. A remote file
// is first copied to a local file (reused from the cache of copies), and
// every awaited step is followed by a check of the abort signal, so that a
// load overtaken by a newer selection stops where it is.

import { assetUrl, invoke } from '$lib/bridge';

import { isTooLargeToPreview, PreviewAborted } from './failures';
import { codeLanguage, type PreviewKind } from './kinds';
import type { RemoteCopyCache } from './remoteCopies';
import type { PreviewContent, PreviewFileInfo } from './types';

export const SHELL_THUMBNAIL_SIZE = 512;

function checkAborted(signal: AbortSignal): void {
  if (signal.aborted) throw new PreviewAborted();
}

/** Waits for `step`, then fails when the load was aborted meanwhile. */
async function step<T>(signal: AbortSignal, pending: Promise<T>): Promise<T> {
  const value = await pending;
  checkAborted(signal);
  return value;
}

/** The local path to read a file from: its own, or that of its local copy. */
export async function localPathOf(
  info: PreviewFileInfo,
  signal: AbortSignal,
  copies: RemoteCopyCache,
): Promise<string> {
  if (!info.isCloud) return info.path;
  const cached = copies.take(info.fileId, { sizeBytes: info.size, modifiedAt: info.modifiedAt });
  if (cached?.tempPath) return cached.tempPath;
  checkAborted(signal);
  if (!info.remoteId) throw new Error('File unavailable offline');
  const version = { size: info.size, modifiedAt: info.modifiedAt };
  const args = { sourceId: info.sourceId, remoteId: info.remoteId, fileName: info.name, ...version };
  const tempPath = await step(signal, invoke('download_cloud_file_for_preview', args));
  copies.add({
    fileId: info.fileId,
    category: info.category,
    sizeBytes: info.size,
    modifiedAt: info.modifiedAt,
    tempPath,
  });
  return tempPath;
}

/** The system thumbnail; a missing one is no failure, the file card shows instead. */
async function loadThumbnail(info: PreviewFileInfo, path: string, signal: AbortSignal): Promise<PreviewContent> {
  let shellThumbnailUrl: string | null = null;
  try {
    const { thumbnailPath } = await invoke('generate_shell_thumbnail', { path, maxSize: SHELL_THUMBNAIL_SIZE });
    shellThumbnailUrl = assetUrl(thumbnailPath);
  } catch (failure) {
    console.debug('shell thumbnail unavailable:', failure);
  }
  checkAborted(signal);
  return { fileId: info.fileId, category: 'unsupported', shellThumbnailUrl };
}

/** Office files: the extraction, or the system thumbnail when the back end finds the file too large. */
async function loadOffice(
  info: PreviewFileInfo,
  path: string,
  signal: AbortSignal,
  extract: () => Promise<Partial<PreviewContent>>,
): Promise<PreviewContent> {
  try {
    const data = await step(signal, extract());
    return { fileId: info.fileId, category: info.category, ...data };
  } catch (failure) {
    if (failure instanceof PreviewAborted || !isTooLargeToPreview(failure)) throw failure;
    return loadThumbnail(info, path, signal);
  }
}

type Loader = (info: PreviewFileInfo, path: string, signal: AbortSignal) => Promise<PreviewContent>;

const LOADERS: Record<PreviewKind, Loader> = {
  image: async (info, path) => ({ fileId: info.fileId, category: 'image', assetUrl: assetUrl(path) }),
  pdf: async (info, path) => ({ fileId: info.fileId, category: 'pdf', assetUrl: assetUrl(path) }),
  text: async (info, path, signal) => {
    const text = await step(signal, invoke('read_text_file_preview', { path }));
    return {
      fileId: info.fileId,
      category: 'text',
      textContent: text.content,
      truncated: text.truncated,
      totalSize: text.totalSize,
      language: codeLanguage(info.extension),
    };
  },
  spreadsheet: (info, path, signal) =>
    loadOffice(info, path, signal, async () => ({
      spreadsheetData: await invoke('extract_spreadsheet_preview', { path }),
    })),
  document: (info, path, signal) =>
    loadOffice(info, path, signal, async () => ({
      documentData: await invoke('extract_enriched_document_text', { path }),
    })),
  presentation: (info, path, signal) =>
    loadOffice(info, path, signal, async () => ({
      presentationData: await invoke('extract_presentation_text', { path }),
    })),
  archive: async (info, _path, signal) => {
    const members = await step(signal, invoke('get_archive_contents', { archiveId: info.fileId }));
    return { fileId: info.fileId, category: 'archive', archiveContents: members };
  },
  unsupported: loadThumbnail,
};

/** Loads the preview of a file; rejects with `PreviewAborted` once `signal` is aborted. */
export async function loadPreviewContent(
  info: PreviewFileInfo,
  signal: AbortSignal,
  copies: RemoteCopyCache,
): Promise<PreviewContent> {
  // The archive command fetches a remote archive itself.
  const path = info.category === 'archive' ? info.path : await localPathOf(info, signal, copies);
  checkAborted(signal);
  return LOADERS[info.category](info, path, signal);
}
