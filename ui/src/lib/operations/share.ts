// Handing one file to the system share sheet: the native side first gives a
// local path for it (an archive member is extracted, a remote file fetched).
// Linux has no share sheet, so "share_available" answers false there and no
// share entry is offered.

import { failureText, invoke } from '$lib/bridge';
import type { ShareResolveResult } from '$lib/bridge/records/previews';
import type { SearchResultRow } from '$lib/search/results';
import { toasts } from '$lib/state/toasts.svelte';

import { lastSegment } from './paths';

export interface ShareRequest {
  path: string;
  archiveId: number | null;
  archivePath: string | null;
  remoteId: string | null;
  name: string;
  mimeType?: string;
  position?: { x: number; y: number };
}

/** The local path to share, or the failure text of the outcome. */
export function resolvedPath(outcome: ShareResolveResult): { path: string } | { failure: string } {
  switch (outcome.type) {
    case 'Resolved':
      return { path: outcome.path };
    case 'FileNotFound':
      return { failure: 'File not found' };
    case 'ArchiveNotFound':
      return { failure: 'Archive not found' };
    case 'ExtractionFailed':
      return { failure: `Could not extract file to share: ${outcome.error}` };
    case 'Error':
      return { failure: outcome.message };
  }
}

export async function shareFile(request: ShareRequest): Promise<void> {
  const { path, archiveId, archivePath, remoteId } = request;
  const resolved = resolvedPath(await invoke('resolve_share_path', { path, archiveId, archivePath, remoteId }));
  if ('failure' in resolved) throw resolved.failure;
  await invoke('plugin:sharesheet|share_file', {
    url: resolved.path,
    title: request.name,
    ...(request.mimeType ? { mimeType: request.mimeType } : {}),
    ...(request.position ? { position: { ...request.position, preferredEdge: 'bottom' as const } } : {}),
  });
}

/** Shares and shows a failure as an error toast. */
export async function shareWithToast(request: ShareRequest): Promise<void> {
  try {
    await shareFile(request);
  } catch (failure) {
    toasts.error(failureText(failure) || 'Failed to share file');
  }
}

/** A search hit: its path, no archive, its remote id, named after its last component. */
export function shareHit(row: SearchResultRow, position?: { x: number; y: number }): Promise<void> {
  const { path, remote_id } = row.hit;
  return shareWithToast({
    path,
    archiveId: null,
    archivePath: null,
    remoteId: remote_id,
    name: lastSegment(path),
    position,
  });
}
