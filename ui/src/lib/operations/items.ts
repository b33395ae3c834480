// The records the interface hands to file commands, the clipboard and drags:
// a file by its catalogue id, a folder by its path, and the union of the two
// that drags and mixed lists carry.

import type { DisplayFile, FolderItem } from '$lib/views/displayItem';

export interface FileItem {
  id: number;
  /** The file's source where known; 0 stands for "a local source". */
  sourceId: number;
  path: string;
  name: string;
  /** True when the file has a remote id. */
  isCloud: boolean;
}

export interface FolderRef {
  path: string;
  name: string;
  sourceId?: number;
  isCloud: boolean;
  /** The provider's folder id; absent for local and network folders. */
  cloudFolderId?: string;
}

export type TransferItem = (FileItem & { kind: 'file' }) | (FolderRef & { kind: 'folder'; id: null });

/** A row's file as the commands take it. */
export function fileItemOf(file: DisplayFile): FileItem {
  return {
    id: file.id,
    sourceId: file.cloudSourceId ?? 0,
    path: file.path,
    name: file.name,
    isCloud: file.remoteId !== null,
  };
}

/** A row's folder, in the source the view shows (0 when unknown). */
export function folderRefOf(folder: FolderItem, sourceId: number | null, sourceIsCloud: boolean | null): FolderRef {
  const isCloud = sourceIsCloud ?? Boolean(folder.cloudFolderId);
  const ref: FolderRef = { path: folder.path, name: folder.name, sourceId: folder.sourceId ?? sourceId ?? 0, isCloud };
  if (folder.cloudFolderId) ref.cloudFolderId = folder.cloudFolderId;
  return ref;
}

export const asTransferFile = (file: FileItem): TransferItem => ({ ...file, kind: 'file' });
export const asTransferFolder = (folder: FolderRef): TransferItem => ({ ...folder, kind: 'folder', id: null });
