// The one pending delete confirmation: every deletion waits for the user's
// answer here, and the root layout's dialog gives it.

export interface DeleteRequest {
  id: string;
  fileCount: number;
  folderCount: number;
  /** The folder's name when exactly one folder is asked for. */
  folderName: string | null;
  resolve: (confirmed: boolean) => void;
}

export class DeleteConfirmStore {
  #pending = $state<DeleteRequest | null>(null);

  get current(): DeleteRequest | null {
    return this.#pending;
  }

  requestConfirmation({ fileCount, folders }: { fileCount: number; folders: readonly string[] }): Promise<boolean> {
    this.cancel();
    return new Promise((resolve) => {
      const folderName = folders.length === 1 ? folders[0] : null;
      this.#pending = { id: crypto.randomUUID(), fileCount, folderCount: folders.length, folderName, resolve };
    });
  }

  confirm(): void {
    this.#finish(true);
  }

  cancel(): void {
    this.#finish(false);
  }

  #finish(answer: boolean) {
    const pending = this.#pending;
    this.#pending = null;
    pending?.resolve(answer);
  }
}

export const deleteConfirmStore = new DeleteConfirmStore();
