// Deleting files and folders: source roots are taken out, the user confirms,
// then one queued task sends every delete command the items need (by the kind
// of each folder's source) and one toast reports what went.

import {
  comparablePath,
  failureText,
  invoke,
  isCloudSource,
  isNetworkSource,
  platformString,
  type OperationResult,
  type Source,
} from '$lib/bridge';
import { deleteConfirmStore } from '$lib/operations/deleteConfirm.svelte';
import { invokeFileOperation } from '$lib/state/operationQueue.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { addDeleted, addFailure, addReply, deleteToast, emptyTally, type DeleteTally } from './deleteTally';
import { deletionFateOf, type DeletionFate } from './deletionFate';
import type { FolderRef } from './items';

export interface FolderSource {
  id: number;
  kind: 'cloud' | 'network';
}

export interface DeleteRequest {
  folders: FolderRef[];
  files: Array<{ id: number; name: string }>;
  allSources: readonly Source[];
  /** The source whose view shows the items (none: a local folder); it decides where they go. */
  shownBy: Source | null;
  /** The drive or share that shows a folder, when it is one. */
  resolveFolderSource: (folder: FolderRef) => FolderSource | null;
  onRefresh: () => void;
  onClearSelection: () => void;
  onSelectSuccessor: () => void;
}

export interface DeleteResult extends Omit<DeleteTally, 'errors'> {
  confirmed: boolean;
}

function caseBlindPaths(): boolean {
  const text = `${platformString()} ${typeof navigator === 'undefined' ? '' : navigator.userAgent}`.toLowerCase();
  return text.includes('mac') || text.includes('win');
}

/** Whether the folder is the root of a registered source. */
export function isSourceRoot(folderPath: string, sources: readonly Source[]): boolean {
  const blind = caseBlindPaths();
  const same = (a: string, b: string) => (blind ? a.toLowerCase() === b.toLowerCase() : a === b);
  return sources.some((s) =>
    s.type === 'local'
      ? same(comparablePath(s.path), comparablePath(folderPath))
      : folderPath === `/cloud-source/${s.id}`,
  );
}

export function sourceRootRefusal(names: readonly string[]): string {
  if (names.length === 1) return `"${names[0]}" is one of your Sources. To stop using it, remove it under Sources.`;
  return `${names.map((n) => `"${n}"`).join(', ')} are Sources. To stop using them, remove them under Sources.`;
}

function emptyResult(confirmed: boolean): DeleteResult {
  const { errors: _errors, ...tally } = emptyTally();
  return { confirmed, ...tally };
}

async function attempt(
  tally: DeleteTally,
  kind: 'files' | 'folders',
  sent: number,
  run: () => Promise<OperationResult>,
) {
  try {
    addReply(tally, kind, sent, await run());
  } catch (failure) {
    addFailure(tally, kind, sent, failureText(failure));
  }
}

interface RemoteGroups {
  cloud: Map<number, Array<{ folderId: string; folderPath: string }>>;
  network: Array<{ sourceId: number; folderPath: string }>;
}

function groupRemoteFolders(folders: readonly FolderRef[], request: DeleteRequest, tally: DeleteTally): RemoteGroups {
  const groups: RemoteGroups = { cloud: new Map(), network: [] };
  for (const folder of folders) {
    const source =
      request.resolveFolderSource(folder) ?? (folder.sourceId ? { id: folder.sourceId, kind: 'cloud' as const } : null);
    if (!source) addFailure(tally, 'folders', 1, "Cannot determine the folder's source");
    else if (source.kind === 'network') groups.network.push({ sourceId: source.id, folderPath: folder.path });
    else if (!folder.cloudFolderId) addFailure(tally, 'folders', 1, "Cannot determine the folder's source");
    else {
      const list = groups.cloud.get(source.id) ?? [];
      list.push({ folderId: folder.cloudFolderId, folderPath: folder.path });
      groups.cloud.set(source.id, list);
    }
  }
  return groups;
}

function folderFailed(tally: DeleteTally, path: string, error: string): void {
  tally.failed.push({ path, error });
  tally.foldersFailed += 1;
}

async function deleteNetworkFolder(tally: DeleteTally, sourceId: number, folderPath: string): Promise<void> {
  try {
    const reply = await invoke('delete_network_folder', { sourceId, folderPath });
    if (reply.type === 'success' || reply.type === 'not_found') addDeleted(tally, 'folders', 1);
    else folderFailed(tally, folderPath, reply.type === 'not_a_directory' ? 'Not a folder' : reply.message);
  } catch (failure) {
    folderFailed(tally, folderPath, failureText(failure));
  }
}

function isRemoteFolder(folder: FolderRef, request: DeleteRequest): boolean {
  return Boolean(folder.cloudFolderId) || request.resolveFolderSource(folder) !== null;
}

async function sendDeletes(request: DeleteRequest, files: number[], folders: FolderRef[]): Promise<DeleteTally> {
  const tally = emptyTally();
  if (files.length) await attempt(tally, 'files', files.length, () => invoke('delete_files', { fileIds: files }));
  const local = folders.filter((f) => !isRemoteFolder(f, request)).map((f) => f.path);
  if (local.length)
    await attempt(tally, 'folders', local.length, () => invoke('delete_folders', { folderPaths: local }));
  const remote = groupRemoteFolders(
    folders.filter((f) => isRemoteFolder(f, request)),
    request,
    tally,
  );
  for (const [sourceId, list] of remote.cloud)
    await attempt(tally, 'folders', list.length, () => invoke('delete_cloud_folders', { sourceId, folders: list }));
  for (const { sourceId, folderPath } of remote.network) await deleteNetworkFolder(tally, sourceId, folderPath);
  return tally;
}

function showToast(tally: DeleteTally, foldersAsked: number, fate: DeletionFate): void {
  const toast = deleteToast(tally, foldersAsked, fate);
  toasts[toast.type](toast.message);
}

export async function deleteItems(request: DeleteRequest): Promise<DeleteResult> {
  if (request.files.length === 0 && request.folders.length === 0) return emptyResult(false);
  const roots = request.folders.filter((f) => isSourceRoot(f.path, request.allSources));
  if (roots.length) toasts.error(sourceRootRefusal(roots.map((f) => f.name)));
  const folders = request.folders.filter((f) => !roots.includes(f));
  if (request.files.length === 0 && folders.length === 0) return emptyResult(false);

  const fate = deletionFateOf(request.shownBy);
  const confirmed = await deleteConfirmStore.requestConfirmation({
    files: request.files.map((f) => f.name),
    folders: folders.map((f) => f.name),
    fate,
  });
  if (!confirmed) return emptyResult(false);

  const fileIds = request.files.map((f) => f.id);
  const key = `delete:${fileIds.join(',')}|${folders.map((f) => f.path).join(',')}`;
  const tally = await invokeFileOperation(() => sendDeletes(request, fileIds, folders), { key });
  showToast(tally, folders.length, fate);
  if (tally.filesDeleted + tally.foldersDeleted > 0) {
    if (tally.filesFailed + tally.foldersFailed === 0) request.onSelectSuccessor();
    else request.onClearSelection();
  }
  request.onRefresh();
  const { errors: _errors, ...counts } = tally;
  return { confirmed: true, ...counts };
}

/** An application bundle deletes itself alone. */
export async function deleteBundle(bundle: { id: number; name: string }, onRefresh: () => void): Promise<void> {
  if (!(await deleteConfirmStore.requestConfirmation({ files: [bundle.name], folders: [], fate: { kind: 'trash' } })))
    return;
  try {
    const reply = await invokeFileOperation(() => invoke('delete_files', { fileIds: [bundle.id] }));
    if (reply.type === 'success' || reply.type === 'partial_success') toasts.success('Bundle moved to trash');
    else if (reply.type === 'error') toasts.error(reply.message);
  } catch (failure) {
    toasts.error(failureText(failure));
  }
  onRefresh();
}

/** The drive or share a folder of that source belongs to. */
export function folderSourceOf(source: Source | null): FolderSource | null {
  if (!source) return null;
  if (isCloudSource(source)) return { id: source.id, kind: 'cloud' };
  return isNetworkSource(source) ? { id: source.id, kind: 'network' } : null;
}
