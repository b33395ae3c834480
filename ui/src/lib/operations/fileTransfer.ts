// Copying or moving catalogue files to a destination of any kind, inside the
// conflict flow.

import { invoke, type Destination, type OperationResult } from '$lib/bridge';

import { runWithConflictResolution, type ConflictResolver } from './conflictFlow';
import type { TransferMode } from './folderTransfer';

export interface FileTransfer {
  fileIds: number[];
  destination: Destination;
  mode: TransferMode;
  crossSourceConfirmed: boolean;
}

/** The final reply, or null when the user cancelled the conflict dialog. */
export function transferFiles(transfer: FileTransfer, resolver?: ConflictResolver): Promise<OperationResult | null> {
  const { fileIds, destination, mode, crossSourceConfirmed } = transfer;
  const command = mode === 'copy' ? 'copy_files_to' : 'move_files_to';
  return runWithConflictResolution(
    (conflictResolutions) => invoke(command, { fileIds, destination, conflictResolutions, crossSourceConfirmed }),
    resolver,
  );
}

/** "Copied 2 files", "Moved 1 file". */
export const transferredText = (mode: TransferMode, files: number): string =>
  `${mode === 'copy' ? 'Copied' : 'Moved'} ${files} file${files === 1 ? '' : 's'}`;
