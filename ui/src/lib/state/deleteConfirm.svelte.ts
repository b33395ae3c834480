// The one pending delete confirmation: every deletion waits for the user's
// answer here, and the root layout's dialog gives it.

import { PendingQuestion } from './pendingQuestion.svelte';

export interface DeleteQuestion {
  id: string;
  fileCount: number;
  folderCount: number;
  /** The folder's name when exactly one folder is asked for. */
  folderName: string | null;
}

export class DeleteConfirmStore extends PendingQuestion<DeleteQuestion, boolean> {
  constructor() {
    super(false);
  }

  requestConfirmation({ fileCount, folders }: { fileCount: number; folders: readonly string[] }): Promise<boolean> {
    const folderName = folders.length === 1 ? folders[0] : null;
    return this.ask({ id: crypto.randomUUID(), fileCount, folderCount: folders.length, folderName });
  }

  confirm(): void {
    this.answer(true);
  }
}

export const deleteConfirmStore = new DeleteConfirmStore();
