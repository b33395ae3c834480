// Importing files dropped from outside the window into a folder of the
// selected source, by the source's kind.

import { failureText, invoke, isCloudSource, isNetworkSource, type OperationResult, type Source } from '$lib/bridge';
import { invokeFileOperation } from '$lib/state/operationQueue.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { counted } from './counts';

export interface ImportRequest {
  source: Source;
  sourcePaths: string[];
  folderPath: string;
  /** The target folder's id in a cloud drive. */
  cloudFolderId?: string | null;
  onNewFiles: (fileIds: number[]) => void;
  onRefresh: () => void;
}

function send({ source, sourcePaths, folderPath, cloudFolderId }: ImportRequest): Promise<OperationResult> {
  if (isNetworkSource(source))
    return invoke('import_external_files_to_network', { sourcePaths, sourceId: source.id, folderPath });
  if (isCloudSource(source))
    return invoke('upload_external_files', {
      sourcePaths,
      accountId: source.accountId,
      folderId: cloudFolderId || 'root',
      folderPath,
      provider: source.provider,
    });
  return invoke('copy_external_files', { sourcePaths, destinationPath: folderPath });
}

export async function importFiles(request: ImportRequest): Promise<void> {
  const verb = isCloudSource(request.source) ? 'Uploaded' : 'Copied';
  try {
    const reply = await invokeFileOperation(() => send(request));
    if (reply.type === 'error') return toasts.error(reply.message);
    if (reply.type === 'conflicts') return toasts.error('Unexpected conflict response from import');
    const text = `${verb} ${counted(reply.filesProcessed, 'file')}`;
    if (reply.type === 'success') toasts.success(text);
    else toasts.info(`${text}, some failed`);
    if (!isNetworkSource(request.source)) request.onNewFiles(reply.newFileIds);
    request.onRefresh();
  } catch (failure) {
    toasts.error(failureText(failure));
  }
}
