// An internal drop onto a folder: items already in that folder make the drop
// a no-op, folders that may not go there refuse it, then the files and the
// folders travel to it, copied with Alt held, else moved (a move into another
// source once the user confirmed it).

import { failureText, type Destination, type Source } from '$lib/bridge';
import { toasts } from '$lib/state/toasts.svelte';

import { filesAndFolders } from './counts';
import { confirmMoveBetweenSources } from './crossSource';
import { destinationFor } from './destinations';
import { transferFiles, transferredText } from './fileTransfer';
import { transferFolders, type TransferMode } from './folderTransfer';
import type { TransferItem } from './items';
import { parentOf, withoutTrailingSlash } from './paths';

export interface FolderTarget {
  path: string;
  sourceId: number;
  cloudFolderId?: string | null;
  /** How the target was found; rows of the folder view report in one toast. */
  kind: 'folder-row' | 'parent-row' | 'column' | 'pane-background';
}

const sameSource = (itemSource: number | undefined, targetSource: number) => !itemSource || itemSource === targetSource;

/** Whether an item already lies directly in the target folder. */
export function alreadyThere(items: readonly TransferItem[], target: FolderTarget): boolean {
  const into = withoutTrailingSlash(target.path);
  return items.some(
    (i) => withoutTrailingSlash(parentOf(i.path) || '/') === into && sameSource(i.sourceId, target.sourceId),
  );
}

/** Why a dragged folder may not go to the target, or null. */
export function folderDropRefusal(item: TransferItem, target: FolderTarget): string | null {
  if (item.kind !== 'folder') return 'Not a folder';
  const folder = withoutTrailingSlash(item.path);
  const into = withoutTrailingSlash(target.path);
  if (folder === into) return 'Cannot drop a folder onto itself';
  if (!sameSource(item.sourceId, target.sourceId)) return null;
  if (into.startsWith(folder + '/')) return 'Cannot move a folder into itself';
  const parent = folder.lastIndexOf('/') <= 0 ? '/' : folder.slice(0, folder.lastIndexOf('/'));
  if (parent === into) return 'Folder is already in this location';
  return null;
}

export interface DropHooks {
  /** The new files, for the selection of the target pane's tab. */
  onNewFiles(fileIds: number[]): void;
  /** Reloads the source pane and the target pane. */
  reload(): void;
}

// A move reaches here only once the user confirmed any move between sources.
async function dropFiles(
  files: TransferItem[],
  destination: Destination,
  mode: TransferMode,
  combined: boolean,
  hooks: DropHooks,
): Promise<number> {
  if (files.length === 0) return 0;
  const reply = await transferFiles({
    fileIds: files.map((f) => f.id as number),
    destination,
    mode,
    crossSourceConfirmed: true,
  });
  if (!reply) return 0;
  if (reply.type === 'error') {
    toasts.error(reply.message);
    return 0;
  }
  if (reply.type === 'conflicts') return 0;
  hooks.onNewFiles(reply.newFileIds);
  if (!combined) {
    if (reply.type === 'success') {
      if (reply.filesProcessed > 0) toasts.success(transferredText(mode, reply.filesProcessed));
    } else toasts.info(`${transferredText(mode, reply.filesProcessed)}, some failed`);
  }
  return reply.filesProcessed;
}

export async function dropOntoFolder(
  items: readonly TransferItem[],
  target: FolderTarget,
  source: Source,
  mode: TransferMode,
  hooks: DropHooks,
): Promise<void> {
  if (alreadyThere(items, target)) return;
  const folders = items.filter((i) => i.kind === 'folder');
  for (const folder of folders) {
    const refusal = folderDropRefusal(folder, target);
    if (refusal) return toasts.error(refusal || 'Folder drop not allowed');
  }
  const combined = target.kind === 'folder-row' || target.kind === 'parent-row';
  const destination = destinationFor(source, target.path, target.cloudFolderId)!;
  try {
    if (
      mode === 'move' &&
      !(await confirmMoveBetweenSources({ files: items.filter((i) => i.kind === 'file'), folders }, destination))
    )
      return;
    const files = await dropFiles(
      items.filter((i) => i.kind === 'file'),
      destination,
      mode,
      combined,
      hooks,
    );
    let moved = 0;
    if (folders.length) {
      const outcome = await transferFolders(folders, destination, mode);
      moved = outcome.processed;
      outcome.errors.forEach((e) => toasts.error(e));
      if (!combined && moved > 0)
        toasts.success(`${mode === 'copy' ? 'Copied' : 'Moved'} ${filesAndFolders(0, moved)}`);
    }
    if (combined && files + moved > 0)
      toasts.success(`${mode === 'copy' ? 'Copied' : 'Moved'} ${filesAndFolders(files, moved)}`);
  } catch (failure) {
    toasts.error(combined ? 'Failed to drop items' : failureText(failure));
  }
  hooks.reload();
}
