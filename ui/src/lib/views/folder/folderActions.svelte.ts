// What a pane's rows do when they are used: entering folders, bundles and
// archives, opening files, renaming in place and making a new folder in the
// place shown.

import { invoke } from '$lib/bridge';
import { loadArchiveContents, toggleArchiveExpanded } from '$lib/listing/pager';
import { createFolder } from '$lib/operations/newFolder';
import { archiveDialog } from '$lib/operations/archiveDialog.svelte';
import { operationDialogs } from '$lib/operations/operationDialogs.svelte';
import { refreshActivePane } from '$lib/state/listingRefresh.svelte';
import {
  enterArchive,
  enterArchiveFolder,
  enterBundle,
  enterBundleFolder,
  enterCloudFolder,
  enterFolder,
  enterSourceRoot,
  goUp,
} from '$lib/state/navigation.svelte';
import type { DisplayFile, DisplayItem, FolderItem } from '$lib/views/displayItem';
import type { RowActions } from '$lib/views/FileRowsList.svelte';
import { renameFileInPlace, renameFolderInPlace } from '$lib/views/renameFlow';
import { openFromRow } from '$lib/views/rows/openFromRow';

import type { FolderListing } from './folderListing.svelte';
import type { FolderPlace } from './folderPlace.svelte';

export class FolderActions {
  renamingFileId = $state<number | null>(null);
  renamingFolderPath = $state<string | null>(null);
  readonly #place: FolderPlace;
  readonly #listing: FolderListing;

  constructor(place: FolderPlace, listing: FolderListing) {
    this.#place = place;
    this.#listing = listing;
  }

  get renaming(): boolean {
    return this.renamingFileId !== null || this.renamingFolderPath !== null;
  }

  enter = (item: DisplayItem): void => {
    const place = this.#place;
    switch (item.type) {
      case 'parent-directory':
        return goUp(place.navPane);
      case 'folder':
        return this.#enterFolder(item);
      case 'bundle':
        return void invoke('open_file', {
          path: item.file.path,
          archiveId: null,
          archivePath: null,
          remoteId: null,
        }).catch((failure) => console.error('Failed to open bundle:', failure));
      case 'archive':
        if (place.flat) return archiveDialog.openDialog(item.archive);
        return void loadArchiveContents(item.archive.id, item.archive.path, place.paneId).then(() =>
          enterArchive(item.archive.id, item.archive.path, item.archive.name, place.navPane),
        );
    }
  };

  /** A bundle's inside as a folder, where "Show Package Contents" asks for it. */
  enterBundle = (bundle: Extract<DisplayItem, { type: 'bundle' }>): void =>
    enterBundle(bundle.file.path, bundle.file.name, this.#place.navPane);

  open = (file: DisplayFile): void => void openFromRow(file);

  toggleArchive = (file: Pick<DisplayFile, 'id' | 'path'>): void =>
    toggleArchiveExpanded(file.id, file.path, this.#place.paneId);

  startRename = (fileId: number | null): void => {
    this.renamingFileId = fileId;
  };

  startFolderRename = (path: string): void => {
    this.renamingFolderPath = path;
  };

  readonly rows: RowActions = {
    enter: this.enter,
    openFile: (file) => openFromRow(file),
    toggleArchive: this.toggleArchive,
    renameFile: (file, name) => {
      this.renamingFileId = null;
      if (name !== file.name) void renameFileInPlace(file, name);
    },
    renameFolder: (item, name) => {
      this.renamingFolderPath = null;
      if (name !== item.name) void renameFolderInPlace(item, name, this.#place.listedSourceId);
    },
    cancelRename: () => {
      this.renamingFileId = null;
      this.renamingFolderPath = null;
    },
  };

  /** Asks for a name, then creates the folder in `parentPath` by the kind of the listed source. */
  newFolderIn = (parentPath: string): void => {
    const source = this.#place.listedSource;
    const navigationPath = this.#place.nav;
    operationDialogs.openNewFolder({
      parentPath,
      onConfirm: (folderName) =>
        createFolder({
          source,
          parentPath,
          navigationPath,
          folderName,
          // "create_folder" records the folder itself: the pane reads it again, the source needs no new walk.
          onCreated: () => refreshActivePane({ source: 'user-action' }),
        }),
    });
  };

  newFolderHere = (): void => {
    const parent = this.#place.newFolderParent();
    if (parent !== null) this.newFolderIn(parent);
  };

  #enterFolder(item: FolderItem): void {
    const { archive, bundle, listedSource, navPane } = this.#place;
    if (item.sourceId !== null && this.#listing.roots)
      return enterSourceRoot(item.sourceId, item.name, item.path, navPane);
    if (archive) return enterArchiveFolder(archive.archiveId, archive.archivePath, item.path, item.name, navPane);
    if (bundle)
      return enterBundleFolder(bundle.bundlePath, item.path.slice(bundle.bundlePath.length + 1), item.name, navPane);
    if (item.cloudFolderId && listedSource?.type === 'cloud')
      return enterCloudFolder(item.path, item.name, item.cloudFolderId, listedSource.accountId, navPane);
    enterFolder(item.path, item.name, navPane);
  }
}
