// Copy, Cut and Paste of the interface's clipboard: what goes on it from the
// active view, where a paste goes, and the paste itself through the file and
// folder transfers.

import { failureText, isCloudSource, type Destination } from '$lib/bridge';
import { clearSelection } from '$lib/listing/tabSelection';
import { activeViewHandle } from '$lib/page/viewHandles';
import { resolveHit } from '$lib/search/hitActions';
import type { SearchResultRow } from '$lib/search/results';
import { clipboard, type ClipboardContents } from '$lib/state/clipboard.svelte';
import { searchStore } from '$lib/search/search.svelte';
import { selectedSearchHit } from '$lib/search/searchSelection.svelte';
import { refreshActivePane } from '$lib/state/listingRefresh.svelte';
import { selectedSource } from '$lib/state/sources.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';

import { counted, filesAndFolders } from './counts';
import { confirmMoveBetweenSources } from './crossSource';
import { transferFiles } from './fileTransfer';
import { transferFolders, type TransferMode } from './folderTransfer';
import { asTransferFolder, fileItemOf, folderRefOf, type FileItem, type FolderRef } from './items';
import { selectNewFiles } from './newFiles';
import { pasteDestination } from './pasteDestination';

/** "2 files", "1 folder", or "3 items" for a mix. */
export function selectionCountText(files: number, folders: number): string {
  if (folders === 0) return counted(files, 'file');
  if (files === 0) return counted(folders, 'folder');
  return counted(files + folders, 'item');
}

/** Puts items on the clipboard with the toast of their operation. */
export function putOnClipboard(
  operation: 'copy' | 'cut',
  files: FileItem[],
  folders: FolderRef[],
  message: string,
): void {
  if (operation === 'copy') clipboard.copy(files, folders);
  else clipboard.cut(files, folders);
  toasts.success(message);
}

/** The selected files and folders of the active view, as the clipboard holds them. */
export function selectedItemsOfActiveView(): { files: FileItem[]; folders: FolderRef[] } | null {
  const handle = activeViewHandle();
  if (!handle) return null;
  const source = selectedSource.current;
  const isCloud = source ? isCloudSource(source) : null;
  return {
    files: handle.getSelectedFiles().map(fileItemOf),
    folders: handle.getSelectedFolders().map((f) => folderRefOf(f, source?.id ?? 0, isCloud)),
  };
}

/** A search hit's catalogue file on the clipboard. */
export async function putHitOnClipboard(operation: 'copy' | 'cut', row: SearchResultRow): Promise<void> {
  const file = await resolveHit(row);
  if (file) putOnClipboard(operation, [file], [], operation === 'copy' ? 'Copied 1 file' : 'Ready to move 1 file');
}

/** The hit selected in finished search results, while they are shown. */
export function shownSearchHit(): SearchResultRow | null {
  return searchStore.isActive && searchStore.phase === 'complete' ? selectedSearchHit.current : null;
}

/** Copy or Cut from the keyboard, the Edit menu or the toolbar. */
export function copyOrCutSelection(operation: 'copy' | 'cut'): void {
  const hit = shownSearchHit();
  if (hit) return void putHitOnClipboard(operation, hit);
  const handle = activeViewHandle();
  if (handle?.hasArchiveContent())
    return toasts.error(operation === 'copy' ? 'Cannot copy files from archives' : 'Cannot cut files from archives');
  const items = selectedItemsOfActiveView();
  if (!items || (items.files.length === 0 && items.folders.length === 0)) return;
  const text = selectionCountText(items.files.length, items.folders.length);
  putOnClipboard(
    operation,
    items.files,
    items.folders,
    operation === 'copy' ? `Copied ${text}` : `Ready to move ${text}`,
  );
}

function explicitDestination(given: unknown): Destination | null {
  if (typeof given === 'string') return { type: 'local', path: given };
  if (given && typeof given === 'object' && 'type' in given) return given as Destination;
  return null;
}

function computedDestination(contents: ClipboardContents): Destination | string {
  const state = tabStore.getActiveTabState();
  return pasteDestination(
    {
      source: selectedSource.current,
      viewMode: state?.viewMode ?? 'folder',
      navigationPath: state?.navigationPath ?? [],
    },
    contents,
  );
}

interface PasteTally {
  files: number;
  folders: number;
  failed: boolean;
  newFileIds: number[];
}

// A move reaches here only once the user confirmed any move between sources.
async function pasteFiles(
  contents: ClipboardContents,
  destination: Destination,
  mode: TransferMode,
  tally: PasteTally,
) {
  if (contents.files.length === 0) return;
  const reply = await transferFiles({
    fileIds: contents.files.map((f) => f.id),
    destination,
    mode,
    crossSourceConfirmed: true,
  });
  if (!reply) tally.failed = true;
  else if (reply.type === 'error') {
    toasts.error(reply.message);
    tally.failed = true;
  } else if (reply.type === 'success' || reply.type === 'partial_success') {
    tally.files += reply.filesProcessed;
    tally.newFileIds.push(...reply.newFileIds);
    if (reply.type === 'partial_success') tally.failed = true;
  }
}

async function pasteFolders(
  contents: ClipboardContents,
  destination: Destination,
  mode: TransferMode,
  tally: PasteTally,
) {
  if (contents.folders.length === 0) return;
  const outcome = await transferFolders(contents.folders.map(asTransferFolder), destination, mode);
  tally.folders += outcome.processed;
  for (const error of outcome.errors)
    toasts.error(`${mode === 'copy' ? 'Failed to copy folder' : 'Failed to move folder'} ${error}`);
  if (outcome.errors.length) tally.failed = true;
}

export async function paste(given?: unknown): Promise<void> {
  const contents = clipboard.current;
  if (!contents) return;
  const destination = explicitDestination(given) ?? computedDestination(contents);
  if (typeof destination === 'string') return toasts.error(destination);
  const mode: TransferMode = contents.operation === 'copy' ? 'copy' : 'move';
  if (mode === 'move' && !(await confirmMoveBetweenSources(contents, destination))) return;
  const tally: PasteTally = { files: 0, folders: 0, failed: false, newFileIds: [] };
  const tabId = tabStore.activeTabId;
  try {
    await pasteFiles(contents, destination, mode, tally);
    await pasteFolders(contents, destination, mode, tally);
  } catch (failure) {
    toasts.error(failureText(failure));
    tally.failed = true;
  }
  if (tally.files + tally.folders > 0)
    toasts.success(`${mode === 'copy' ? 'Copied' : 'Moved'} ${filesAndFolders(tally.files, tally.folders)}`);
  if (mode === 'move' && !tally.failed) {
    clipboard.clear();
    clearSelection();
  }
  selectNewFiles(tabId, tally.newFileIds);
  refreshActivePane({ source: 'user-action' });
}

/** The label of a menu's paste entry: "Paste Here", "Move Here(3)". */
export function pasteEntryLabel(contents: ClipboardContents | null): string {
  const verb = contents?.operation === 'cut' ? 'Move Here' : 'Paste Here';
  const n = contents ? contents.files.length + contents.folders.length : 0;
  return n > 1 ? `${verb}(${n})` : verb;
}

/** The label of the empty-area menu's paste entry, by what the clipboard holds. */
export function emptyAreaPasteLabel(contents: ClipboardContents): string {
  const verb = contents.operation === 'cut' ? 'Move' : 'Paste';
  const files = contents.files.length;
  const folders = contents.folders.length;
  if (files > 0 && folders > 0) return `${verb} ${filesAndFolders(files, folders)}`;
  if (folders > 0) return `${verb} ${counted(folders, 'folder')}`;
  if (files > 1) return `${verb} ${files} files`;
  return `${verb} Here`;
}
