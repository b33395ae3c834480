// The context menu of a column row or a grid card. Unlike the rows of the
// folder view, these menus always act on the view's selection (a right
// click selects the item first), and inside an application bundle or an
// archive they offer nothing that changes files.

import { isCloudSource, type Source } from '$lib/bridge';
import type { MenuActions, MenuItemType } from '$lib/menus/menuEntries';
import {
  copyCloudItemLink,
  isOnThisComputer,
  openCloudItemInBrowser,
  revealItem,
  revealPath,
} from '$lib/page/fileAccess';
import { raisePageEvent } from '$lib/page/pageEvents';
import { fileItemOf, folderRefOf } from '$lib/operations/items';
import { moveFilesTo } from '$lib/operations/moveTo';
import { putOnClipboard } from '$lib/operations/paste';
import { archiveDialog } from '$lib/operations/archiveDialog.svelte';
import type { Deletion } from '$lib/views/deleteSuccessor';
import { displayFileOf, type DisplayFile, type DisplayItem, type FolderItem } from '$lib/views/displayItem';

import { copyPath, deleteFromMenu, shareAction, showPreview, type RowMenu } from './rowMenu';

/** What the column or grid view tells the menu about itself. */
export interface ItemMenuView {
  place: 'column' | 'grid';
  /** Tells the menus of the two panes apart. */
  paneId: string;
  source: Source | null;
  /** The selected items; the clicked one is among them. */
  selectedItems(): DisplayItem[];
  /** The item lies inside an application bundle. */
  insideBundle: boolean;
  shareAvailable: boolean;
  open(item: DisplayItem): void;
  showPackageContents(bundle: Extract<DisplayItem, { type: 'bundle' }>): void;
  startRename(item: DisplayItem): void;
  clearSelection(): void;
  /** After a move or a deletion. */
  refresh(): void;
  captureDeleteSuccessor(deletion: Deletion): () => void;
  showProperties(item: DisplayItem): void;
}

function itemTypeOf(item: DisplayItem): MenuItemType {
  if (item.type === 'archive' || item.type === 'bundle' || item.type === 'folder') return item.type;
  if (item.type === 'archived-file' || displayFileOf(item)?.archiveId) return 'archived-file';
  return 'file';
}

function cloudLinkOf(
  item: DisplayItem,
  source: Source | null,
): { sourceId: number; remoteId: string; path: string } | null {
  if (item.type === 'folder') {
    const id = item.sourceId ?? source?.id;
    return item.cloudFolderId && id !== undefined && id !== null
      ? { sourceId: id, remoteId: item.cloudFolderId, path: item.path }
      : null;
  }
  const file = displayFileOf(item);
  return file?.remoteId && file.cloudSourceId !== null
    ? { sourceId: file.cloudSourceId, remoteId: file.remoteId, path: file.path }
    : null;
}

function pathText(item: DisplayItem): string {
  if (item.type === 'folder') return item.path;
  const file = displayFileOf(item)!;
  return file.archivePath ? `${file.path} → ${file.archivePath}` : file.path;
}

function selection(view: ItemMenuView): { files: DisplayFile[]; folders: FolderItem[] } {
  const items = view.selectedItems();
  return {
    files: items.flatMap((i) => (i.type === 'folder' ? [] : (displayFileOf(i) ?? []))),
    folders: items.flatMap((i) => (i.type === 'folder' ? [i] : [])),
  };
}

function clipboardAction(view: ItemMenuView, operation: 'copy' | 'cut') {
  return () => {
    const { files, folders } = selection(view);
    const isCloud = view.source ? isCloudSource(view.source) : null;
    const n = files.length + folders.length;
    const single = operation === 'copy' ? 'Copied to clipboard' : 'Ready to move';
    const many = operation === 'copy' ? `Copied ${n} items` : `Ready to move ${n} items`;
    putOnClipboard(
      operation,
      files.map(fileItemOf),
      folders.map((f) => folderRefOf(f, f.sourceId ?? view.source?.id ?? 0, isCloud)),
      n === 1 ? single : many,
    );
  };
}

function deleteAction(view: ItemMenuView) {
  return () => {
    const { files, folders } = selection(view);
    const isCloud = view.source ? isCloudSource(view.source) : null;
    const successor = view.captureDeleteSuccessor({
      fileIds: files.map((f) => f.id),
      folderPaths: folders.map((f) => f.path),
    });
    const refs = folders.map((f) => folderRefOf(f, f.sourceId ?? view.source?.id ?? 0, isCloud));
    deleteFromMenu(files, refs, {
      source: view.source,
      refresh: view.refresh,
      clearSelection: view.clearSelection,
      successor,
    });
  };
}

/** The actions that change files: only for catalogue items outside bundles and archives. */
function changingActions(view: ItemMenuView, item: DisplayItem, n: number): MenuActions {
  const moveTo = () =>
    void moveFilesTo(
      selection(view).files.map((f) => f.id),
      { clearSelection: view.clearSelection, refresh: view.refresh },
    );
  return {
    onCopy: clipboardAction(view, 'copy'),
    onCut: clipboardAction(view, 'cut'),
    onPaste: () => raisePageEvent('quillmoor:paste', {}),
    onMoveTo: moveTo,
    onRename: item.type === 'folder' ? undefined : () => view.startRename(item),
    onBatchRename: n > 1 ? () => raisePageEvent('quillmoor:batch-rename') : undefined,
    onDelete: deleteAction(view),
  };
}

/** The menu of a column row or grid card, or null for items without one (the ".." card, skeletons). */
export function itemMenuFor(item: DisplayItem, view: ItemMenuView): RowMenu | null {
  if (item.type === 'parent-directory' || item.type === 'skeleton') return null;
  const itemType = itemTypeOf(item);
  const file = displayFileOf(item);
  const member = itemType === 'archived-file';
  const ok = !member && !view.insideBundle && (item.type === 'folder' || (file?.id ?? 0) > 0);
  const n = Math.max(1, view.selectedItems().length);
  const link = cloudLinkOf(item, view.source);
  const actions: MenuActions = {
    onOpen: item.type === 'archive' ? undefined : () => view.open(item),
    onViewContents: item.type === 'archive' ? () => archiveDialog.openDialog(item.archive) : undefined,
    onShowPackageContents: item.type === 'bundle' ? () => view.showPackageContents(item) : undefined,
    onPreview: showPreview,
    onCopyPath: () => void copyPath(pathText(item)),
    onOpenInBrowser: link ? () => void openCloudItemInBrowser(link) : undefined,
    onCopyLink: link ? () => void copyCloudItemLink(link) : undefined,
    onReveal: isOnThisComputer(item, view.source)
      ? () =>
          void (item.type === 'folder'
            ? revealPath(item.path)
            : item.type === 'bundle'
              ? revealPath(item.file.path)
              : revealItem(item))
      : undefined,
    onShare: file
      ? shareAction(
          view.shareAvailable,
          file,
          item.type === 'archive' ? 'archive' : item.type === 'bundle' ? 'bundle' : 'file',
        )
      : undefined,
    onProperties: () => view.showProperties(item),
    ...(ok ? changingActions(view, item, n) : {}),
  };
  const labelled = selection(view).files.filter((f) => f.archiveId === null && f.id > 0);
  return {
    id: `${view.place}-view-${view.paneId}`,
    menuClass: `${view.place}-view-context-menu`,
    itemType,
    isCloud: link !== null,
    isArchiveContent: member,
    isBundleContent: view.insideBundle,
    isExpanded: false,
    selectionCount: n,
    colorLabelFileIds: ok && itemType === 'file' ? (labelled.length ? labelled : [file!]).map((f) => f.id) : null,
    actions,
  };
}
