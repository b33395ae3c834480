// Local copies of remote files made for previews, kept up to a total size
// and deleted, oldest use first, once the total goes over it.

import type { PreviewKind } from './kinds';

export const PREVIEW_CACHE_LIMIT_BYTES = 100 * 1024 * 1024;

export interface RemoteCopy {
  fileId: number;
  category: PreviewKind;
  sizeBytes: number;
  /** Milliseconds. */
  accessedAt: number;
  tempPath: string;
}

export class RemoteCopyCache {
  readonly #entries = new Map<number, RemoteCopy>();
  #totalSize = 0;
  readonly #deleteFile: (path: string) => void;
  readonly #now: () => number;

  constructor(deleteFile: (path: string) => void, now: () => number = Date.now) {
    this.#deleteFile = deleteFile;
    this.#now = now;
  }

  get totalSize(): number {
    return this.#totalSize;
  }

  /** The copy of a file, marked as used now. */
  take(fileId: number): RemoteCopy | null {
    const entry = this.#entries.get(fileId);
    if (!entry) return null;
    entry.accessedAt = this.#now();
    return entry;
  }

  /**
   * Records a new copy and trims the cache. The new copy is about to be
   * read, so it is never the one trimmed: a single file above the limit
   * stays until the next copy pushes it out.
   */
  add(copy: Omit<RemoteCopy, 'accessedAt'>): void {
    this.#drop(copy.fileId, false);
    this.#entries.set(copy.fileId, { ...copy, accessedAt: this.#now() });
    this.#totalSize += copy.sizeBytes;
    this.trim(copy.fileId);
  }

  /** Deletes the least recently used copies while the total is over the limit. */
  trim(keep: number | null = null): void {
    while (this.#totalSize > PREVIEW_CACHE_LIMIT_BYTES) {
      const oldest = this.#oldest(keep);
      if (oldest === null) return;
      this.#drop(oldest.fileId, true);
    }
  }

  tempPaths(): string[] {
    return [...this.#entries.values()].map((e) => e.tempPath);
  }

  #oldest(keep: number | null): RemoteCopy | null {
    let oldest: RemoteCopy | null = null;
    for (const entry of this.#entries.values())
      if (entry.fileId !== keep && (oldest === null || entry.accessedAt < oldest.accessedAt)) oldest = entry;
    return oldest;
  }

  #drop(fileId: number, deleteFile: boolean): void {
    const entry = this.#entries.get(fileId);
    if (!entry) return;
    this.#entries.delete(fileId);
    this.#totalSize -= entry.sizeBytes;
    if (deleteFile && entry.tempPath) this.#deleteFile(entry.tempPath);
  }
}
