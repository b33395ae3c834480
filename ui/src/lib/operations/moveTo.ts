// "Move To...": the system folder dialog picks a folder on disk, a move out
// of the files' sources is confirmed first, and the move runs inside the
// conflict flow.

import { failureText, invoke } from '$lib/bridge';
import { crossSourceStore } from '$lib/state/conflicts.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { runWithConflictResolution } from './conflictFlow';

/** The system folder dialog: one folder, or null when the user chose none. */
export async function pickFolder(title = 'Select Folder', defaultPath?: string): Promise<string | null> {
  const chosen = await invoke('plugin:dialog|open', {
    title,
    directory: true,
    multiple: false,
    ...(defaultPath ? { defaultPath } : {}),
  });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen ?? null;
}

export interface MoveToHooks {
  clearSelection(): void;
  refresh(): void;
}

async function confirmedCrossSource(fileIds: number[], destinationPath: string): Promise<boolean | null> {
  const check = await invoke('check_cross_source', { fileIds, destinationPath });
  if (!check.isCrossSource) return false;
  const { sourceNames, destinationType, destinationName } = check;
  const confirmed = await crossSourceStore.requestConfirmation({
    sourceNames,
    destinationType,
    destinationName,
    fileCount: fileIds.length,
  });
  return confirmed ? true : null;
}

export async function moveFilesTo(fileIds: number[], hooks: MoveToHooks): Promise<void> {
  if (fileIds.length === 0) return;
  try {
    const destinationPath = await pickFolder('Move to...');
    if (!destinationPath) return;
    const crossSourceConfirmed = await confirmedCrossSource(fileIds, destinationPath);
    if (crossSourceConfirmed === null) return;
    const reply = await runWithConflictResolution((conflictResolutions) =>
      invoke('move_files', { fileIds, destinationPath, conflictResolutions, crossSourceConfirmed }),
    );
    if (!reply) return;
    if (reply.type === 'error') return toasts.error(reply.message);
    // Files the user chose to skip are not moved: the count is what the move did.
    if (reply.type === 'success' && reply.filesProcessed > 0)
      toasts.success(reply.filesProcessed > 1 ? `Moved ${reply.filesProcessed} files` : 'File moved');
    else if (reply.type === 'partial_success')
      toasts.info(`Moved ${reply.filesProcessed} file${reply.filesProcessed === 1 ? '' : 's'}, some failed`);
    hooks.clearSelection();
    hooks.refresh();
  } catch (failure) {
    toasts.error(failureText(failure));
  }
}
