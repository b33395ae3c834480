// Records of file operations: progress events, name conflicts and outcomes.

export type OperationAction = 'copy' | 'move' | 'delete' | 'rename';
export type OperationStatus = 'pending' | 'in_progress' | 'completed' | 'failed' | 'cancelled';

/** "file-operation-progress": sent at the start, per item and at the end. */
export interface OperationProgress {
  operationId: string;
  action: OperationAction | string;
  status: OperationStatus;
  current: number;
  total: number;
  currentFile: string | null;
  error: string | null;
}

/** One name conflict at the destination. Times are Unix seconds. */
export interface ConflictInfo {
  sourcePath: string;
  destinationPath: string;
  sourceSize: number;
  sourceModified: number;
  destinationSize: number;
  destinationModified: number;
  isFolder: boolean;
  canReplace: boolean;
}

export type ResolutionChoice = 'replace' | 'skip' | 'keep_both';

/** A conflict's sourcePath → the user's choice. */
export type ResolutionMap = Record<string, ResolutionChoice>;

/** The outcome of copy, move, delete, import and upload commands. */
export type OperationResult =
  | { type: 'success'; filesProcessed: number; newFileIds: number[] }
  | {
      type: 'partial_success';
      filesProcessed: number;
      failed: Array<{ path: string; error: string }>;
      newFileIds: number[];
    }
  | { type: 'conflicts'; conflicts: ConflictInfo[]; operationId: string }
  | { type: 'error'; message: string };

/** What "rename_file" answers. */
export type RenameFileResult = { type: 'success' } | { type: 'conflict' } | { type: 'error'; message: string };

/** What "rename_folder" answers. */
export type RenameFolderResult =
  | { type: 'success'; newPath: string }
  | { type: 'conflict'; existingPath: string }
  | { type: 'source_root'; sourceName: string; message: string }
  | { type: 'error'; message: string };

/** Where a copy or move places its items, tagged by "type". */
export type Destination =
  | { type: 'local'; path: string }
  | { type: 'network'; sourceId: number; folderPath: string }
  | { type: 'cloud'; provider: 'dropbox' | 'onedrive'; accountId: string; folderId: string; folderPath: string };

/** What "check_cross_source" answers before a move into a folder. */
export interface CrossSourceCheck {
  isCrossSource: boolean;
  sourceNames: string[];
  destinationType: 'local' | 'cloud' | 'network';
  destinationName: string;
}

/** What the folder-creating commands answer. */
export type CreateFolderResult =
  | { type: 'success'; path: string; folderId?: string }
  | { type: 'already_exists'; path?: string }
  | { type: 'error'; message: string };

/** What "delete_network_folder" answers for one folder. */
export type DeleteNetworkFolderResult =
  | { type: 'success' }
  | { type: 'not_found' }
  | { type: 'not_a_directory' }
  | { type: 'source_root'; sourceName: string; message: string }
  | { type: 'error'; message: string };

/** What "batch_rename" and "undo_batch_rename" answer. */
export type BatchRenameResult =
  | { type: 'success'; filesProcessed: number; undoId?: string | null }
  | {
      type: 'partial_success';
      filesProcessed: number;
      failed: Array<{ path?: string; fileId?: number; error: string }>;
      undoId?: string | null;
    }
  | { type: 'error'; message: string };
