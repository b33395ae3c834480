// Local copies of remote files made for previews, kept up to a total size
// and deleted, oldest use first, once the total goes over it. A copy holds
// one version of its file (its size and modification time): once the file
// changes, the copy is deleted and a new one made.

import type { PreviewKind } from './kinds';

export const PREVIEW_CACHE_LIMIT_BYTES = 100 * 1024 * 1024;

/** What tells one version of a file from the next. */
export interface CopyVersion {
  sizeBytes: number;
  modifiedAt: number;
}

export interface RemoteCopy extends CopyVersion {
  fileId: number;
  category: PreviewKind;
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

  /** The copy of this version of a file, marked as used now; a copy of another version is deleted. */
  take(fileId: number, version: CopyVersion): RemoteCopy | null {
    const entry = this.#entries.get(fileId);
    if (!entry) return null;
    if (entry.sizeBytes !== version.sizeBytes || entry.modifiedAt !== version.modifiedAt) {
      this.#drop(fileId, true);
      return null;
    }
    entry.accessedAt = this.#now();
    return entry;
  }

  /**
   * Records a new copy and trims the cache. The new copy is about to be
   * read, so it is never the one trimmed: a single file above the limit
   * stays until the next copy pushes it out.
   */
  add(copy: Omit<RemoteCopy, 'accessedAt'>): void {
    // A copy of another version lies under another name and goes now.
    this.#drop(copy.fileId, this.#entries.get(copy.fileId)?.tempPath !== copy.tempPath);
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
