// What every row of a file view asks of its view: the pane, the anchor and
// keys of range clicks, the selection for deletions and the clipboard, and
// ways to refresh the pane and its row decorations.

import { getContext, setContext } from 'svelte';

import type { PaneKey } from '$lib/listing/readGroups';
import type { Deletion } from '$lib/views/deleteSuccessor';
import type { DisplayFile, FolderItem } from '$lib/views/displayItem';

export interface SelectedItems {
  files: DisplayFile[];
  folders: FolderItem[];
}

export interface FileListContext {
  paneId: PaneKey;
  /** Reloads the paged listing and keeps the scroll offset. */
  paneAwareRefresh(): void;
  /** Remembers the scroll offset for the next listing update. */
  captureScrollForRestore(): void;
  getLastSelectedIndex(): number;
  getRangeSelectionKeys(from: number, to: number): string[];
  getDeleteSelection(): SelectedItems;
  getClipboardSelection(): SelectedItems;
  hasArchiveContent(): boolean;
  /** The action the deletion flow runs once the deletion succeeded. */
  captureDeleteSuccessor(deletion: Deletion, anchorIndex: number): () => void;
  invalidateTagCache(fileIds: number[]): void;
  invalidateColorLabelCache(fileIds: number[]): void;
}

const KEY = Symbol('fileList');

export const setFileListContext = (context: FileListContext): FileListContext => setContext(KEY, context);

export const getFileListContext = (): FileListContext | undefined => getContext<FileListContext | undefined>(KEY);
