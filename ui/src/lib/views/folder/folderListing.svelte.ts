// The folder listing of one pane: the latest answer for the folder shown,
// its subfolders' sizes, or the roots of several sources. Each request
// raises a sequence; an answer of an older one is dropped, and the pane's
// "folder" read group interrupts the older reads natively.

import {
  classifyFailure,
  invoke,
  type FilterCriteria,
  type FolderContents,
  type FolderSizes,
  type SortColumn,
  type SortDirection,
  type Source,
} from '$lib/bridge';
import { readFolderFirstScreenFirst } from '$lib/listing/firstScreen';
import { readLimiter, isStaleRead } from '$lib/listing/readLimiter';
import { nextReadGeneration, readGroup, type PaneKey } from '$lib/listing/readGroups';
import type { FolderItem } from '$lib/views/displayItem';
import { childPath, sourceRoots, type BundleLocation } from '$lib/views/folderLocation';

export interface FolderRequest {
  sourceId: number;
  folderPath: string;
  sortBy: SortColumn;
  sortDir: SortDirection;
  showHidden: boolean;
  filters: FilterCriteria;
}

/** Superseded, cancelled or unparsable: nothing to tell anyone. */
function quiet(failure: unknown): boolean {
  if (isStaleRead(failure)) return true;
  const kind = classifyFailure(failure).type;
  return kind === 'readCancelled' || kind === 'invalidQuery';
}

export class FolderListing {
  // Answers are replaced whole, never changed in place; left raw so that a
  // folder of 50,000 files is not wrapped row by row in reactive proxies.
  contents = $state.raw<FolderContents | null>(null);
  sizes = $state.raw<FolderSizes>({});
  roots = $state.raw<FolderItem[] | null>(null);
  loading = $state(false);
  /** The contents hold only the first screen of the folder's files; the whole listing follows. */
  partial = $state(false);
  readonly #group: string;
  #sequence = 0;

  constructor(pane: PaneKey) {
    this.#group = readGroup(pane, 'folder');
  }

  /** A new request: the older ones' answers no longer count. */
  #begin(): () => boolean {
    const mine = ++this.#sequence;
    return () => mine !== this.#sequence;
  }

  /** Drops what is shown, so no rows of another folder remain while the next one loads. */
  dropContents(): void {
    this.contents = null;
    this.partial = false;
    this.sizes = {};
  }

  clear(): void {
    this.#begin();
    this.dropContents();
    this.roots = null;
    this.loading = false;
  }

  /** The inside of an application bundle, read from disk; it takes no read group. */
  async loadBundle(bundle: BundleLocation): Promise<void> {
    const isStale = this.#begin();
    this.roots = null;
    this.loading = true;
    try {
      const contents = await invoke('browse_bundle_contents', {
        bundlePath: bundle.bundlePath,
        subPath: bundle.subPath,
      });
      if (!isStale()) {
        this.contents = contents;
        this.partial = false;
      }
    } catch (failure) {
      if (!isStale()) {
        console.error('Failed to load bundle contents:', failure);
        this.contents = null;
      }
    } finally {
      if (!isStale()) this.loading = false;
    }
  }

  /** The roots of several sources; with content filters, only those with matches, each with its count. */
  async loadRoots(
    ids: number[],
    sources: readonly Source[],
    withCounts: { filters: FilterCriteria; showHidden: boolean } | null,
  ): Promise<void> {
    const isStale = this.#begin();
    this.dropContents();
    this.loading = false;
    if (!withCounts) {
      this.roots = sourceRoots(ids, sources);
      return;
    }
    const cancelGen = nextReadGeneration(this.#group);
    try {
      const counts = await readLimiter.run(
        () => invoke('get_filtered_counts_by_source', { ...withCounts, cancelGroup: this.#group, cancelGen }),
        isStale,
      );
      if (!isStale()) this.roots = sourceRoots(ids, sources, counts);
    } catch (failure) {
      if (isStale() || isStaleRead(failure) || classifyFailure(failure).type === 'readCancelled') return;
      this.roots = sourceRoots(ids, sources);
    }
  }

  /** One folder of one source, then (unless told not to) the sizes of its subfolders. */
  async loadFolder(
    request: FolderRequest,
    isCloud: boolean,
    sizes: 'with-sizes' | 'without-sizes' = 'with-sizes',
  ): Promise<void> {
    const isStale = this.#begin();
    const cancelGen = nextReadGeneration(this.#group);
    const cancel = { cancelGroup: this.#group, cancelGen };
    this.roots = null;
    this.loading = true;
    try {
      // The first screen's read leaves at once, ahead of whatever else the change of place sets going.
      const read = (firstFiles?: number) =>
        firstFiles === undefined
          ? readLimiter.run(() => invoke('get_folder_contents', { ...request, ...cancel }), isStale)
          : readLimiter.runAtOnce(() => invoke('get_folder_contents', { ...request, ...cancel, firstFiles }), isStale);
      const contents = await readFolderFirstScreenFirst(
        read,
        (first) => {
          this.contents = first;
          this.partial = true;
        },
        isStale,
      );
      if (!contents || isStale()) return;
      this.contents = contents;
      this.partial = false;
      if (sizes === 'without-sizes') return void (this.sizes = {});
      await this.#loadSizes(request, contents, isCloud, cancel, isStale);
    } catch (failure) {
      if (isStale() || quiet(failure)) return;
      console.error('Failed to load folder contents:', failure);
      this.dropContents();
    } finally {
      if (!isStale()) this.loading = false;
    }
  }

  async #loadSizes(
    request: FolderRequest,
    contents: FolderContents,
    isCloud: boolean,
    cancel: { cancelGroup: string; cancelGen: number },
    isStale: () => boolean,
  ): Promise<void> {
    const folderPaths =
      isCloud && (contents.cloudSubfolders?.length ?? 0) > 0
        ? contents.cloudSubfolders!.map((f) => f.id)
        : contents.subfolders.map((name) => childPath(request.folderPath, name));
    if (folderPaths.length === 0) {
      this.sizes = {};
      return;
    }
    try {
      const sizes = await readLimiter.run(
        () => invoke('get_folder_sizes', { sourceId: request.sourceId, folderPaths, ...cancel }),
        isStale,
      );
      if (!isStale()) this.sizes = sizes;
    } catch (failure) {
      if (!isStale() && !quiet(failure)) console.error('Failed to load folder sizes:', failure);
    }
  }
}
