// What a source row shows, decided from the source and its index progress.

import { isLocalSource, type IndexingProgress, type Source } from '$lib/bridge';

import { formatLastSynced } from './lastSynced';
import { fileCountText } from './renameTarget';

export interface RowStatus {
  remote: boolean;
  indexing: boolean;
  syncing: boolean;
  failed: boolean;
  needsAuth: boolean;
  unavailable: boolean;
  /** Folders the system's watch limit leaves unwatched. */
  unwatchedFolders: number;
}

export function rowStatus(source: Source, progress: IndexingProgress | undefined, unwatchedFolders = 0): RowStatus {
  const remote = !isLocalSource(source);
  return {
    remote,
    indexing: !remote && progress !== undefined && !progress.isComplete,
    syncing: remote && source.syncStatus === 'syncing',
    failed: source.syncStatus === 'error',
    needsAuth: remote && source.syncStatus === 'auth_required',
    unavailable: !remote && source.syncStatus === 'unavailable',
    unwatchedFolders: remote ? 0 : unwatchedFolders,
  };
}

/** The second line: progress, a prompt to sign in again, an error, or the counts. */
export type SecondLine =
  { kind: 'progress'; text: string } | { kind: 'reauthenticate'; text: string } | { kind: 'plain'; text: string };

/**
 * `listed` is what the source lists without archive members (the filter
 * bar's count), when known: members of an archive someone opened are not
 * files of the source, on a share as on the disk.
 */
export function secondLine(
  source: Source,
  status: RowStatus,
  progress: IndexingProgress | undefined,
  now = Date.now(),
  listed?: number,
): SecondLine {
  const when = () => formatLastSynced(source.lastSyncedAt, now);
  if (status.indexing) return { kind: 'progress', text: indexingText(source, progress) };
  if (status.syncing) return { kind: 'progress', text: ` Syncing... (${fileCountText(listed ?? source.fileCount)})` };
  if (status.needsAuth) return { kind: 'reauthenticate', text: 'Click to re-authenticate' };
  if (status.unavailable)
    return { kind: 'plain', text: `Volume not connected - ${fileCountText(source.fileCount)} kept` };
  if (status.failed) return { kind: 'plain', text: `${status.remote ? 'Sync' : 'Index'} error - ${when()}` };
  if (status.remote) return { kind: 'plain', text: `${fileCountText(listed ?? source.fileCount)} - ${when()}` };
  const count = fileCountText(listed ?? source.fileCount);
  if (status.unwatchedFolders > 0)
    return { kind: 'plain', text: `${count} - ${unwatchedText(status.unwatchedFolders)}` };
  return { kind: 'plain', text: count };
}

/** "1 folder not watched", "1,201 folders not watched". */
export function unwatchedText(folders: number): string {
  return `${folders.toLocaleString('en-US')} ${folders === 1 ? 'folder' : 'folders'} not watched`;
}

/**
 * A start-up rescan discovers from zero what the catalogue already holds:
 * the stored count stands until the walk has found more, and a first index
 * that has found nothing yet shows no count at all rather than "0 files".
 */
function indexingText(source: Source, progress: IndexingProgress | undefined): string {
  const known = Math.max(progress?.filesDiscovered ?? 0, source.fileCount);
  return known > 0 ? ` Indexing... (${fileCountText(known)})` : ' Indexing...';
}
