// Copying or moving folders: one command per folder in list order, then ONE
// conflict dialog for the conflicts of every folder, and a second run of each
// conflicted folder the user gave a choice for.

import {
  failureText,
  invoke,
  type ConflictInfo,
  type Destination,
  type OperationResult,
  type ResolutionMap,
} from '$lib/bridge';
import { conflictStore } from '$lib/state/conflicts.svelte';
import { invokeFileOperation } from '$lib/state/operationQueue.svelte';

import type { ConflictResolver } from './conflictFlow';
import type { TransferItem } from './items';

export type TransferMode = 'copy' | 'move';

export interface TransferOutcome {
  processed: number;
  errors: string[];
}

type FolderItem = Extract<TransferItem, { kind: 'folder' }>;

function runFolder(
  folder: FolderItem,
  destination: Destination,
  mode: TransferMode,
  conflictResolutions: ResolutionMap,
) {
  const args = {
    folderPath: folder.path,
    sourceId: folder.sourceId ?? 0,
    destination,
    isCloud: folder.isCloud,
    cloudFolderId: folder.cloudFolderId ?? null,
    conflictResolutions,
  };
  return invokeFileOperation(() => invoke(mode === 'copy' ? 'copy_folder_to' : 'move_folder_to', args));
}

/** Adds a reply that is not "conflicts" to the outcome. */
function classify(outcome: TransferOutcome, name: string, reply: OperationResult): void {
  if (reply.type === 'success') outcome.processed += 1;
  else if (reply.type === 'partial_success') {
    if (reply.failed.length === 0) outcome.processed += 1;
    for (const failure of reply.failed) outcome.errors.push(`"${name}": ${failure.error}`);
  } else if (reply.type === 'error') outcome.errors.push(`"${name}": ${reply.message}`);
}

async function attempt(
  folder: FolderItem,
  run: () => Promise<OperationResult>,
  outcome: TransferOutcome,
): Promise<OperationResult | null> {
  try {
    return await run();
  } catch (failure) {
    outcome.errors.push(`"${folder.name}": ${failureText(failure)}`);
    return null;
  }
}

export async function transferFolders(
  items: readonly TransferItem[],
  destination: Destination,
  mode: TransferMode,
  resolver: ConflictResolver = conflictStore,
): Promise<TransferOutcome> {
  const outcome: TransferOutcome = { processed: 0, errors: [] };
  const conflicts: ConflictInfo[] = [];
  const conflicted: FolderItem[] = [];
  for (const item of items) {
    if (item.kind !== 'folder') continue;
    const reply = await attempt(item, () => runFolder(item, destination, mode, {}), outcome);
    if (reply?.type === 'conflicts') {
      conflicts.push(...reply.conflicts);
      conflicted.push(item);
    } else if (reply) classify(outcome, item.name, reply);
  }
  if (conflicts.length === 0) return outcome;
  const answers = await resolver.requestResolution(conflicts);
  if (answers === null) return outcome;
  for (const folder of conflicted) {
    const choice = answers[folder.path];
    if (!choice) continue;
    const reply = await attempt(folder, () => runFolder(folder, destination, mode, { [folder.path]: choice }), outcome);
    if (reply?.type === 'conflicts') outcome.errors.push(`"${folder.name}": still conflicts at the destination`);
    else if (reply) classify(outcome, folder.name, reply);
  }
  return outcome;
}
