// Renaming a row in place: the command runs through the client operation
// queue while the row already shows the new name; the outcome is one toast,
// and a success refreshes the pane (or what the view names).

import { failureText, invoke } from '$lib/bridge';
import { refreshActivePane } from '$lib/state/listingRefresh.svelte';
import { invokeFileOperation } from '$lib/state/operationQueue.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import type { DisplayFile, FolderItem } from '$lib/views/displayItem';

import { pendingFileNames, pendingFolderNames } from './rows/rowState.svelte';

const refreshPane = () => refreshActivePane({ source: 'user-action' });

export async function renameFileInPlace(
  file: Pick<DisplayFile, 'id'>,
  newName: string,
  onRenamed: () => void = refreshPane,
): Promise<void> {
  pendingFileNames.set(file.id, newName);
  try {
    const outcome = await invokeFileOperation(() => invoke('rename_file', { fileId: file.id, newName }));
    if (outcome.type === 'success') {
      toasts.success('File renamed');
      onRenamed();
    } else if (outcome.type === 'conflict') toasts.error(`A file named "${newName}" already exists`);
    else toasts.error(outcome.message);
  } catch (failure) {
    toasts.error(failureText(failure));
  } finally {
    pendingFileNames.delete(file.id);
  }
}

export async function renameFolderInPlace(
  folder: Pick<FolderItem, 'path' | 'cloudFolderId'>,
  newName: string,
  sourceId: number | null,
): Promise<void> {
  if (sourceId === null) {
    toasts.error('No source selected');
    return;
  }
  pendingFolderNames.set(folder.path, newName);
  try {
    const outcome = await invokeFileOperation(() =>
      invoke('rename_folder', {
        sourceId,
        folderPath: folder.path,
        newName,
        cloudFolderId: folder.cloudFolderId ?? null,
      }),
    );
    if (outcome.type === 'success') {
      toasts.success('Folder renamed');
      refreshActivePane({ source: 'user-action' });
    } else if (outcome.type === 'conflict') toasts.error(`A folder named "${newName}" already exists`);
    else toasts.error(outcome.message);
  } catch (failure) {
    toasts.error(failureText(failure));
  } finally {
    pendingFolderNames.delete(folder.path);
  }
}
