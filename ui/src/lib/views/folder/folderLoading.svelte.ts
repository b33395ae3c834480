// What one pane's file view lists and when it asks for it. The flat mode
// reads its paged listing for every change of mode, filters, source or path;
// the folder modes read their folder, the roots of several sources or the
// inside of a bundle for every change of mode, path, sort, filters, hidden
// files or folder operations. An archive entered shows the members read for
// the tab. The rows of the shown mode are answered by index.

import { untrack } from 'svelte';

import { hasContentFilters } from '$lib/filters/criteria';
import { buildDisplayRows, type DisplayRows } from '$lib/listing/displayRows';
import { loadArchiveContents, loadFilesForPane, loadingArchives, loadingPanes } from '$lib/listing/pager';
import { folderOperationsVersion } from '$lib/state/listingRefresh.svelte';
import { settings } from '$lib/state/settings.svelte';
import { sources } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { selectionKeyOf, type DisplayItem } from '$lib/views/displayItem';
import { buildArchiveRows, buildFolderRows } from '$lib/views/folderRows';
import type { RowsAccessor } from '$lib/views/rowsAccessor';

import { FolderListing } from './folderListing.svelte';
import type { FolderPlace } from './folderPlace.svelte';
import { onChange } from './onChange.svelte';

export class FolderLoading {
  readonly #place: FolderPlace;
  readonly #listing: FolderListing;
  // The place of the last flat read and of the last folder read.
  #flatRead: unknown[] | undefined;
  #folderRead: string | undefined;

  constructor(place: FolderPlace) {
    this.#place = place;
    this.#listing = new FolderListing(place.pane);
    onChange(
      () => `${place.sourceId}|${place.sourcePath}`,
      () => this.#closeExpandedArchives(),
    );
    onChange(
      () => place.filters,
      () => this.listing.dropContents(),
    );
    // Both are asked for before the page redraws for the change, so that the read leaves first and the
    // rows of a place left behind are dropped rather than drawn once more.
    $effect.pre(() => this.#readFlat());
    $effect.pre(() => this.#readFolder());
    // Entering an archive of a restored or copied tab reads its members again.
    $effect(() => {
      const archive = place.archive;
      if (archive && !place.tab.archiveContents.has(archive.archivePath))
        untrack(() => void loadArchiveContents(archive.archiveId, archive.archivePath, place.paneId));
    });
  }

  get place(): FolderPlace {
    return this.#place;
  }

  /** The folder modes' latest answer. */
  get listing(): FolderListing {
    return this.#listing;
  }

  /** The flat mode's rows: the loaded pages with the members of expanded archives beneath them. */
  readonly flatRows: DisplayRows = $derived(
    buildDisplayRows({
      fileWindow: this.place.tab.fileWindow,
      totalCount: this.place.tab.totalCount,
      archiveContents: this.place.tab.archiveContents,
      expandedArchives: this.place.tab.expandedArchives,
      loadingArchives,
    }),
  );

  /** The rows of the folder modes. */
  readonly folderItems = $derived.by<DisplayItem[]>(() => {
    const place = this.place;
    const options = {
      sortColumn: place.sortColumn,
      sortDirection: place.sortDirection,
      withParent: place.nav.length > 0,
    };
    if (place.archive) {
      const members = place.tab.archiveContents.get(place.archive.archivePath);
      return members ? buildArchiveRows(members, place.archive.innerPath, options) : [];
    }
    if (this.listing.roots) return this.listing.roots;
    if (!this.listing.contents) return [];
    // Inside a bundle the rows lie below the bundle's sub path, which the last entry's path leaves out.
    const parent = place.bundlePath ?? place.folder;
    return buildFolderRows(this.listing.contents, parent, place.tab.archiveContents, {
      ...options,
      isCloud: place.isCloud,
    });
  });

  readonly count = $derived(this.place.flat ? this.flatRows.count : this.folderItems.length);
  readonly loading = $derived(this.place.flat ? loadingPanes.has(this.place.pane) : this.listing.loading);
  /** Whether the listing shows its rows (all of them, not only a first screen), or is known to be empty. */
  readonly settled = $derived((this.count > 0 && (this.place.flat || !this.listing.partial)) || !this.loading);

  itemAt(index: number): DisplayItem | null {
    return this.place.flat ? this.flatRows.itemAt(index) : (this.folderItems[index] ?? null);
  }

  /** The rows as selection sees them; nothing inside a bundle can be selected. */
  readonly rows: RowsAccessor = {
    count: () => (this.place.insideBundle ? 0 : this.count),
    keyAt: (i) => (this.place.insideBundle ? null : selectionKeyOf(this.itemAt(i))),
  };

  /** Reads the flat listing again, keeping the archives open. */
  reloadFlat(): Promise<void> {
    const place = this.#place;
    return loadFilesForPane(place.paneId, place.sourceId, place.filters, place.sourcePath, { preserveExpansion: true });
  }

  #readFlat(): void {
    const place = this.#place;
    if (!place.flat) return;
    const read = [place.sourceId, place.sourcePath, place.filters];
    // The first listing of a shown tab keeps the archives it had open; a new place starts closed.
    const preserveExpansion = this.#flatRead === undefined || this.#flatRead.every((v, i) => v === read[i]);
    this.#flatRead = read;
    void untrack(() =>
      loadFilesForPane(place.paneId, place.sourceId, place.filters, place.sourcePath, { preserveExpansion }),
    );
  }

  #readFolder(): void {
    const place = this.#place;
    void [
      place.sortColumn,
      place.sortDirection,
      place.filters,
      place.rootsKey,
      place.bundle,
      settings.showHidden.current,
      folderOperationsVersion.current,
    ];
    if (place.flat || place.archive || place.columns) return;
    const where = place.bundlePath !== null ? `bundle:${place.bundlePath}` : `${place.listedSourceId}:${place.folder}`;
    untrack(() => {
      if (this.#folderRead !== where) this.listing.dropContents();
      this.#folderRead = where;
      this.#loadFolder();
    });
  }

  #loadFolder(): void {
    const place = this.#place;
    if (place.bundle) return void this.listing.loadBundle(place.bundle);
    const showHidden = settings.showHidden.current;
    const filters = place.filters;
    if (place.rootsOf)
      return void this.listing.loadRoots(
        place.rootsOf,
        sources.current,
        hasContentFilters(filters) ? { filters, showHidden } : null,
      );
    if (place.listedSourceId === null) return this.listing.clear();
    const request = {
      sourceId: place.listedSourceId,
      folderPath: place.folder,
      sortBy: place.sortColumn,
      sortDir: place.sortDirection,
      showHidden,
      filters,
    };
    // The grid shows no folder sizes, so it does not ask for them.
    void this.listing.loadFolder(request, place.isCloud, place.grid ? 'without-sizes' : 'with-sizes');
  }

  #closeExpandedArchives(): void {
    if (this.#place.tab.expandedArchives.size > 0)
      tabStore.updateTabState(this.#place.tabId, { expandedArchives: new Set() });
  }
}
