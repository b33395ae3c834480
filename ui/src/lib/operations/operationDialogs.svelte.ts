// The small windows file operations open over the page: the New Folder
// dialog, the batch-rename dialog and the tag picker. Whoever opens one says
// what happens with its answer.

import type { RenameFile } from '$lib/rename/preview';

export interface NewFolderRequest {
  parentPath: string;
  /** Resolves null when the folder was made, else the reason, shown in the dialog. */
  onConfirm: (name: string) => Promise<string | null>;
}

export interface TagPickerRequest {
  fileIds: number[];
  x: number;
  y: number;
  /** Runs when the picker closes and whenever the files' tags changed. */
  onTagsChanged: (fileIds: number[]) => void;
}

class OperationDialogs {
  newFolder = $state<NewFolderRequest | null>(null);
  newFolderOpen = $state(false);
  batchRenameOpen = $state(false);
  batchRenameFiles = $state<RenameFile[]>([]);
  tagPicker = $state<TagPickerRequest | null>(null);

  openNewFolder(request: NewFolderRequest): void {
    this.newFolder = request;
    this.newFolderOpen = true;
  }

  openBatchRename(files: RenameFile[]): void {
    this.batchRenameFiles = files;
    this.batchRenameOpen = true;
  }

  closeBatchRename(): void {
    this.batchRenameOpen = false;
  }

  openTagPicker(request: TagPickerRequest): void {
    this.tagPicker = request;
  }

  closeTagPicker(): void {
    const request = this.tagPicker;
    this.tagPicker = null;
    request?.onTagsChanged(request.fileIds);
  }
}

export const operationDialogs = new OperationDialogs();
