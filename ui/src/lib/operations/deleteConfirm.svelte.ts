// The one pending delete confirmation: every deletion waits for the user's
// answer here, and the root layout's dialog gives it.

import type { DeletionFate } from '$lib/operations/deletionFate';

import { PendingQuestion } from '$lib/state/pendingQuestion.svelte';

export interface DeleteQuestion {
  id: string;
  fileCount: number;
  folderCount: number;
  /** The folder's name when exactly one folder is asked for. */
  folderName: string | null;
  /** The file's name when exactly one file (and no folder) is asked for. */
  fileName: string | null;
  /** Where the items go: the Trash, a drive's bin, or nowhere. */
  fate: DeletionFate;
}

export class DeleteConfirmStore extends PendingQuestion<DeleteQuestion, boolean> {
  constructor() {
    super(false);
  }

  requestConfirmation({
    files,
    folders,
    fate,
  }: {
    files: readonly string[];
    folders: readonly string[];
    fate: DeletionFate;
  }): Promise<boolean> {
    const folderName = folders.length === 1 ? folders[0] : null;
    const fileName = files.length === 1 && folders.length === 0 ? files[0] : null;
    return this.ask({
      id: crypto.randomUUID(),
      fileCount: files.length,
      folderCount: folders.length,
      folderName,
      fileName,
      fate,
    });
  }

  confirm(): void {
    this.answer(true);
  }
}

export const deleteConfirmStore = new DeleteConfirmStore();
