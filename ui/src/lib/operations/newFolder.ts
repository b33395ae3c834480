// Creating a folder, by the kind of the pane's source, once the New Folder
// dialog gave its name.

import { failureText, invoke, isCloudSource, isNetworkSource, type CreateFolderResult, type Source } from '$lib/bridge';
import { invokeFileOperation } from '$lib/state/operationQueue.svelte';
import type { PathSegment } from '$lib/state/navigationTypes';
import { toasts } from '$lib/state/toasts.svelte';

export interface NewFolderRequest {
  source: Source | null;
  parentPath: string;
  navigationPath: readonly PathSegment[];
  folderName: string;
  /** Runs after a success: a refresh of the pane (a local source is refreshed first). */
  onCreated: () => void;
}

/** The deepest cloud folder of the path with its ids, or the root at the source's top. */
export function cloudParentOf(path: readonly PathSegment[]): { folderId: string; folderPath: string } | null {
  const folders = path.filter((s): s is Extract<PathSegment, { type: 'cloud-folder' }> => s.type === 'cloud-folder');
  const deepest = [...folders].reverse().find((s) => s.cloudFolderId && s.cloudAccountId);
  if (deepest) return { folderId: deepest.cloudFolderId, folderPath: deepest.path };
  return path.length === 0 ? { folderId: 'root', folderPath: '/' } : null;
}

function send(request: NewFolderRequest): Promise<CreateFolderResult> | string {
  const { source, parentPath, folderName } = request;
  if (source && isCloudSource(source)) {
    const parent = cloudParentOf(request.navigationPath);
    if (!parent) return 'Cannot determine cloud folder location';
    return invokeFileOperation(() =>
      invoke('create_cloud_folder', {
        sourceId: source.id,
        parentFolderId: parent.folderId,
        parentPath: parent.folderPath,
        folderName,
      }),
    );
  }
  if (source && isNetworkSource(source))
    return invokeFileOperation(() => invoke('create_network_folder', { sourceId: source.id, parentPath, folderName }));
  return invokeFileOperation(() => invoke('create_folder', { parentPath, folderName }));
}

/**
 * Creates the folder; resolves null once it exists, or the text that tells
 * why not, which the dialog shows while it stays open for another name.
 */
export async function createFolder(request: NewFolderRequest): Promise<string | null> {
  try {
    const sent = send(request);
    if (typeof sent === 'string') return sent;
    const reply = await sent;
    if (reply.type === 'success') {
      toasts.success('Folder created');
      request.onCreated();
      return null;
    }
    return reply.type === 'already_exists' ? `A folder named "${request.folderName}" already exists` : reply.message;
  } catch (failure) {
    return failureText(failure);
  }
}
