// The context menu of a row of the folder and list views: its id, its place,
// the entries its item allows and what each of them does. The menu acts on
// the row, or on the whole selection when the row belongs to a selection of
// more than one item.

import { failureText, invoke, isCloudSource, type Source } from '$lib/bridge';
import type { MenuAction, MenuActions, MenuItemType } from '$lib/menus/menuEntries';
import { copyCloudItemLink, isOnThisComputer, openCloudItemInBrowser, revealItem } from '$lib/page/fileAccess';
import { raisePageEvent } from '$lib/page/pageEvents';
import { togglePreviewPane } from '$lib/page/pageActions';
import { deleteBundle, deleteItems, folderSourceOf } from '$lib/operations/deleteFlow';
import { fileItemOf, folderRefOf, type FileItem, type FolderRef } from '$lib/operations/items';
import { moveFilesTo } from '$lib/operations/moveTo';
import { parentOf } from '$lib/operations/paths';
import { putOnClipboard } from '$lib/operations/paste';
import { shareWithToast } from '$lib/operations/share';
import { archiveDialog } from '$lib/operations/archiveDialog.svelte';
import { contextMenu } from '$lib/state/contextMenu.svelte';
import { activateScope, loadScopes } from '$lib/state/scopes.svelte';
import { sources } from '$lib/state/sources.svelte';
import { operationDialogs } from '$lib/operations/operationDialogs.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { fileKey, folderKey, type DisplayFile, type DisplayItem, type FolderItem } from '$lib/views/displayItem';

/** What the view tells the menu about itself. */
export interface RowMenuView {
  source: Source | null;
  selection: ReadonlySet<string>;
  selectedFiles(): DisplayFile[];
  selectedFolders(): FolderItem[];
  insideBundle: boolean;
  renamingFileId: number | null;
  shareAvailable: boolean;
  /** A row of the flat list view (its archive rows count only files). */
  flat: boolean;
  open(file: DisplayFile): void;
  enter(item: DisplayItem): void;
  toggleArchive(archive: DisplayFile): void;
  startRename(fileId: number): void;
  startFolderRename(path: string): void;
  newFolderIn(path: string): void;
  refresh(): void;
  clearSelection(): void;
  selectSuccessor(fileIds: number[], folderPaths: string[]): () => void;
  invalidateTags(fileIds: number[]): void;
  invalidateLabels(fileIds: number[]): void;
  showProperties(item: DisplayItem): void;
}

export interface RowMenu {
  id: string;
  menuClass: string;
  itemType: MenuItemType;
  isCloud: boolean;
  isArchiveContent: boolean;
  isBundleContent: boolean;
  isExpanded: boolean;
  selectionCount: number;
  colorLabelFileIds: number[] | null;
  actions: MenuActions;
  /** Shortcut actions whose keys run an entry while the menu is open. */
  keyActions?: Partial<Record<string, MenuAction>>;
}

/** The menu id a row shows its menu under. */
export function rowMenuId(item: DisplayItem): string | null {
  switch (item.type) {
    case 'file':
    case 'archived-file':
      return item.file.id > 0 ? `file-${item.file.id}` : `file-path-${item.file.path}`;
    case 'archive':
      return `file-${item.archive.id}`;
    case 'bundle':
      return `bundle-${item.file.path}`;
    case 'folder':
      return `folder-${item.path}`;
    default:
      return null;
  }
}

export function showPreview(): void {
  if (!paneStore.previewPaneVisible) void togglePreviewPane();
}

export async function copyPath(text: string): Promise<void> {
  try {
    await invoke('plugin:clipboard-manager|write_text', { text });
    toasts.success('Path copied to clipboard');
  } catch {
    toasts.error('Failed to copy path');
  }
}

/** The items a row's menu acts on: the selection when the row is part of a larger one. */
function menuItems(view: RowMenuView, key: string): { files: FileItem[]; folders: FolderRef[]; multi: boolean } {
  const multi = view.selection.has(key) && view.selection.size > 1;
  if (!multi) return { files: [], folders: [], multi };
  const isCloud = view.source ? isCloudSource(view.source) : null;
  return {
    files: view.selectedFiles().map(fileItemOf),
    folders: view.selectedFolders().map((f) => folderRefOf(f, view.source?.id ?? 0, isCloud)),
    multi,
  };
}

function clipboardAction(
  view: RowMenuView,
  operation: 'copy' | 'cut',
  key: string,
  own: () => { files: FileItem[]; folders: FolderRef[]; message: string },
) {
  return () => {
    const { files, folders, multi } = menuItems(view, key);
    if (multi) {
      const count = view.flat ? files.length : files.length + folders.length;
      const noun = view.flat ? 'files' : 'items';
      const message = operation === 'copy' ? `Copied ${count} ${noun}` : `Ready to move ${count} ${noun}`;
      return putOnClipboard(operation, files, view.flat ? [] : folders, message);
    }
    const single = own();
    putOnClipboard(operation, single.files, single.folders, single.message);
  };
}

/** "Paste here" from a row of a local source goes into the folder that holds the row. */
function pasteNextTo(view: RowMenuView, path: string) {
  return () => raisePageEvent('quillmoor:paste', view.source?.type === 'local' ? { destination: parentOf(path) } : {});
}

/** What a menu's Delete needs of its view: where to refresh and how to select the row after the deleted ones. */
export interface DeleteHooks {
  source: Source | null;
  refresh(): void;
  clearSelection(): void;
  /** The successor captured before the deletion; run once it succeeded. */
  successor: () => void;
}

/** Deletes from a menu: the confirmation, the deletion, then the refresh and the successor. */
export function deleteFromMenu(
  files: ReadonlyArray<{ id: number; name: string }>,
  folders: FolderRef[],
  hooks: DeleteHooks,
): void {
  const remote = folderSourceOf(hooks.source);
  void deleteItems({
    files: files.map((f) => ({ id: f.id, name: f.name })),
    folders,
    allSources: sources.current,
    shownBy: hooks.source,
    resolveFolderSource: () => remote,
    onRefresh: hooks.refresh,
    onClearSelection: hooks.clearSelection,
    onSelectSuccessor: () => {
      hooks.clearSelection();
      hooks.successor();
    },
  });
}

function deleteAction(view: RowMenuView, key: string, own: { files: FileItem[]; folders: FolderRef[] }) {
  return () => {
    const chosen = menuItems(view, key);
    const { files, folders } = chosen.multi ? chosen : own;
    const successor = view.selectSuccessor(
      files.map((f) => f.id),
      folders.map((f) => f.path),
    );
    deleteFromMenu(files, folders, {
      source: view.source,
      refresh: view.refresh,
      clearSelection: view.clearSelection,
      successor,
    });
  };
}

function openTagPicker(view: RowMenuView, fileIds: number[]) {
  return () =>
    operationDialogs.openTagPicker({
      fileIds,
      x: contextMenu.point.x,
      y: contextMenu.point.y,
      onTagsChanged: view.invalidateTags,
    });
}

export function shareAction(available: boolean, file: DisplayFile, whole: 'archive' | 'bundle' | 'file') {
  if (!available) return undefined;
  return () =>
    void shareWithToast({
      path: file.path,
      archiveId: whole === 'file' ? file.archiveId : null,
      archivePath: whole === 'file' ? file.archivePath : null,
      remoteId: whole === 'bundle' ? null : file.remoteId,
      name: file.name,
      position: contextMenu.shareAnchor,
    });
}

async function addToBookmarks(view: RowMenuView, folder: FolderItem): Promise<void> {
  const sourceId = folder.sourceId ?? view.source?.id;
  if (sourceId === undefined || sourceId === null) return toasts.error('No source selected');
  try {
    const scope = await invoke('create_scope', {
      name: folder.name,
      filters: { sourceIds: [sourceId], typeFilters: [], pathPrefixes: [folder.path] },
      view: 'folder',
    });
    await loadScopes();
    activateScope(scope.id);
    toasts.success(`Added "${folder.name}" to bookmarks`);
  } catch (failure) {
    console.error('Failed to add bookmark:', failureText(failure));
    toasts.error('Failed to add bookmark');
  }
}

type CloudLink = { sourceId: number; remoteId: string; path: string };

/** The link request of a file of a cloud drive; shares and local files have none. */
function cloudLinkOfFile(file: DisplayFile): CloudLink | null {
  if (!file.remoteId || file.cloudSourceId === null || file.archiveId !== null) return null;
  const source = sources.current.find((s) => s.id === file.cloudSourceId);
  return source && isCloudSource(source) ? { sourceId: source.id, remoteId: file.remoteId, path: file.path } : null;
}

/** "Open in Browser" and "Copy Link" of a cloud item. */
function linkActions(link: CloudLink | null): MenuActions {
  if (!link) return {};
  return { onOpenInBrowser: () => void openCloudItemInBrowser(link), onCopyLink: () => void copyCloudItemLink(link) };
}

function fileMenu(view: RowMenuView, file: DisplayFile, member: boolean): RowMenu {
  const key = fileKey(file.id);
  const ok = !member && file.archiveId === null && !view.insideBundle && file.id > 0;
  const chosen = () => (view.selection.has(key) && view.selection.size > 1 ? view.selectedFiles() : [file]);
  const own = { files: [fileItemOf(file)], folders: [] };
  const single = (verb: 'copy' | 'cut') => ({
    ...own,
    message: verb === 'copy' ? 'Copied to clipboard' : 'Ready to move',
  });
  const n = view.selection.has(key) ? Math.max(1, view.selection.size) : 1;
  const text = file.archivePath ? `${file.path} → ${file.archivePath}` : file.path;
  const actions: MenuActions = {
    onOpen: () => view.open(file),
    onPreview: showPreview,
    onTagFiles:
      file.id > 0
        ? openTagPicker(
            view,
            chosen().map((f) => f.id),
          )
        : undefined,
    onCopyPath: () => void copyPath(text),
    onReveal: isOnThisComputer({ type: 'file', file, fileIndex: 0 }, view.source)
      ? () => void revealItem({ type: 'file', file, fileIndex: 0 })
      : undefined,
    onShare: shareAction(view.shareAvailable, file, 'file'),
    onProperties: () =>
      view.showProperties(member ? { type: 'archived-file', file, depth: 0 } : { type: 'file', file, fileIndex: 0 }),
    ...linkActions(member ? null : cloudLinkOfFile(file)),
  };
  if (ok) {
    Object.assign(actions, {
      onCopy: clipboardAction(view, 'copy', key, () => single('copy')),
      onCut: clipboardAction(view, 'cut', key, () => single('cut')),
      onPaste: pasteNextTo(view, file.path),
      onMoveTo: () =>
        void moveFilesTo(
          chosen().map((f) => f.id),
          { clearSelection: view.clearSelection, refresh: view.refresh },
        ),
      onRename: () => view.startRename(file.id),
      onBatchRename: n > 1 ? () => raisePageEvent('quillmoor:batch-rename') : undefined,
      onDelete: deleteAction(view, key, own),
    });
  }
  return {
    id: rowMenuId({ type: 'file', file, fileIndex: 0 })!,
    menuClass: 'file-context-menu',
    itemType: member || file.archiveId !== null ? 'archived-file' : 'file',
    isCloud: file.remoteId !== null && file.cloudSourceId !== null,
    isArchiveContent: member || file.archiveId !== null,
    isBundleContent: view.insideBundle,
    isExpanded: false,
    selectionCount: n,
    colorLabelFileIds: ok ? chosen().map((f) => f.id) : null,
    actions,
    keyActions: { openSelected: 'onOpen', revealSelected: 'onReveal' },
  };
}

function archiveMenu(view: RowMenuView, item: Extract<DisplayItem, { type: 'archive' }>): RowMenu {
  const archive = item.archive;
  const key = fileKey(archive.id);
  const own = { files: [fileItemOf(archive)], folders: [] };
  const single = (verb: 'copy' | 'cut') => ({
    ...own,
    message: verb === 'copy' ? 'Copied to clipboard' : 'Ready to move',
  });
  const chosen = () => (view.selection.has(key) && view.selection.size > 1 ? view.selectedFiles() : [archive]);
  return {
    id: `file-${archive.id}`,
    menuClass: 'archive-context-menu',
    itemType: 'archive',
    isCloud: archive.remoteId !== null,
    isArchiveContent: false,
    isBundleContent: view.insideBundle,
    isExpanded: item.isExpanded,
    selectionCount: view.selection.has(key) ? Math.max(1, view.selection.size) : 1,
    colorLabelFileIds: null,
    keyActions: { [item.isExpanded ? 'collapseSelected' : 'expandSelected']: 'onExpand', revealSelected: 'onReveal' },
    actions: {
      onExpand: view.renamingFileId === archive.id ? undefined : () => view.toggleArchive(archive),
      onViewContents: () => archiveDialog.openDialog(archive),
      onPreview: showPreview,
      onCopyPath: () => void copyPath(archive.path),
      onCopy: clipboardAction(view, 'copy', key, () => single('copy')),
      onCut: clipboardAction(view, 'cut', key, () => single('cut')),
      onPaste: pasteNextTo(view, archive.path),
      onMoveTo: () =>
        void moveFilesTo(
          chosen().map((f) => f.id),
          { clearSelection: view.clearSelection, refresh: view.refresh },
        ),
      onRename: () => view.startRename(archive.id),
      onDelete: deleteAction(view, key, own),
      onReveal: isOnThisComputer(item, view.source) ? () => void revealItem(item) : undefined,
      onShare: shareAction(view.shareAvailable, archive, 'archive'),
      onProperties: () => view.showProperties(item),
      ...linkActions(cloudLinkOfFile(archive)),
    },
  };
}

function folderMenu(view: RowMenuView, folder: FolderItem): RowMenu {
  const key = folderKey(folder.path);
  const source =
    folder.sourceId !== null ? (sources.current.find((s) => s.id === folder.sourceId) ?? view.source) : view.source;
  const isCloudFolder = source ? isCloudSource(source) : Boolean(folder.cloudFolderId);
  const own = () => {
    if (!source) return null;
    return { files: [], folders: [folderRefOf(folder, source.id, isCloudFolder)] };
  };
  const folderClipboard = (operation: 'copy' | 'cut') => {
    const run = clipboardAction(view, operation, key, () => ({
      ...own()!,
      message: operation === 'copy' ? 'Folder copied to clipboard' : 'Ready to move folder',
    }));
    return () => (source ? run() : toasts.error('No source selected'));
  };
  const changeable = !view.insideBundle;
  const actions: MenuActions = {
    onPreview: showPreview,
    onCopyPath: () => void copyPath(folder.path),
    onAddToBookmarks: () => void addToBookmarks(view, folder),
    onReveal: isOnThisComputer(folder, source)
      ? () => void invoke('reveal_in_file_manager', { path: folder.path }).catch((f) => toasts.error(failureText(f)))
      : undefined,
    onProperties: () => view.showProperties(folder),
    ...linkActions(
      source && isCloudSource(source) && folder.cloudFolderId
        ? { sourceId: source.id, remoteId: folder.cloudFolderId, path: folder.path }
        : null,
    ),
  };
  if (changeable)
    Object.assign(actions, {
      onNewFolder: () => view.newFolderIn(folder.path),
      onCopy: folderClipboard('copy'),
      onCut: folderClipboard('cut'),
      onPaste: pasteNextTo(view, folder.path),
      onRename: () => view.startFolderRename(folder.path),
      onDelete: deleteAction(view, key, own() ?? { files: [], folders: [] }),
    });
  return {
    id: `folder-${folder.path}`,
    menuClass: 'folder-context-menu',
    itemType: 'folder',
    isCloud: Boolean(folder.cloudFolderId),
    isArchiveContent: false,
    isBundleContent: view.insideBundle,
    isExpanded: false,
    selectionCount: view.selection.has(key) ? Math.max(1, view.selection.size) : 1,
    colorLabelFileIds: null,
    actions,
  };
}

function bundleMenu(view: RowMenuView, item: Extract<DisplayItem, { type: 'bundle' }>): RowMenu {
  const bundle = item.file;
  const key = fileKey(bundle.id);
  const sourceId = bundle.cloudSourceId ?? view.source?.id ?? null;
  const own = () => ({ files: [{ ...fileItemOf(bundle), isCloud: false, sourceId: sourceId ?? 0 }], folders: [] });
  const single = (verb: 'copy' | 'cut') => () => ({
    ...own(),
    message: verb === 'copy' ? 'Copied to clipboard' : 'Ready to move',
  });
  const ok = !view.insideBundle && bundle.id > 0;
  const actions: MenuActions = {
    onShowPackageContents: () => view.enter({ ...item }),
    onPreview: showPreview,
    onCopyPath: () => void copyPath(bundle.path),
    onReveal: () =>
      void invoke('reveal_in_file_manager', { path: bundle.path }).catch((f) => toasts.error(failureText(f))),
    onShare: shareAction(view.shareAvailable, bundle, 'bundle'),
  };
  if (ok && sourceId !== null)
    Object.assign(actions, {
      onCopy: clipboardAction(view, 'copy', key, single('copy')),
      onCut: clipboardAction(view, 'cut', key, single('cut')),
      onPaste: pasteNextTo(view, bundle.path),
      onRename: () => view.startRename(bundle.id),
      onDelete: () => void deleteBundle(bundle, view.refresh),
    });
  return {
    id: `bundle-${bundle.path}`,
    menuClass: 'bundle-context-menu',
    itemType: 'bundle',
    isCloud: false,
    isArchiveContent: false,
    isBundleContent: view.insideBundle,
    isExpanded: false,
    selectionCount: view.selection.has(key) ? Math.max(1, view.selection.size) : 1,
    colorLabelFileIds: null,
    actions,
  };
}

/** The menu of a row, or null for rows without one (the ".." row, skeletons). */
export function rowMenuFor(item: DisplayItem, view: RowMenuView): RowMenu | null {
  switch (item.type) {
    case 'file':
      return fileMenu(view, item.file, false);
    case 'archived-file':
      return fileMenu(view, item.file, true);
    case 'archive':
      return archiveMenu(view, item);
    case 'folder':
      return folderMenu(view, item);
    case 'bundle':
      return bundleMenu(view, item);
    default:
      return null;
  }
}
