// The interface's own clipboard of catalogue files and folders. Copy and Cut
// replace it whole; it never leaves the page and is lost when it reloads.

import type { FileItem, FolderRef } from '$lib/operations/items';

export type ClipboardOperation = 'copy' | 'cut';

export interface ClipboardContents {
  files: FileItem[];
  folders: FolderRef[];
  operation: ClipboardOperation;
}

class Clipboard {
  #contents = $state<ClipboardContents | null>(null);

  get current(): ClipboardContents | null {
    return this.#contents;
  }

  /** The number of items on it. */
  get count(): number {
    return this.#contents ? this.#contents.files.length + this.#contents.folders.length : 0;
  }

  copy(files: FileItem[], folders: FolderRef[] = []): void {
    this.#contents = { files, folders, operation: 'copy' };
  }

  cut(files: FileItem[], folders: FolderRef[] = []): void {
    this.#contents = { files, folders, operation: 'cut' };
  }

  clear(): void {
    this.#contents = null;
  }
}

export const clipboard = new Clipboard();
