// The page-level actions that keys, menus, buttons and the palette share, and
// the table that dispatches a keyboard action to them.

import { failureText, invoke, isCloudSource, isLocalSource, isNetworkSource } from '$lib/bridge';
import { toggleSelected } from '$lib/listing/tabSelection';
import { back, forward, goUp } from '$lib/state/navigation.svelte';
import { paneStore } from '$lib/state/panes.svelte';
import { settings } from '$lib/state/settings.svelte';
import { refreshSource } from '$lib/state/sourceOperations';
import { findSource, selectedSource, sources, syncSource } from '$lib/state/sources.svelte';
import { focusArea } from '$lib/state/focusArea.svelte';
import { helpOpener } from '$lib/help/helpOpener.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { toasts } from '$lib/state/toasts.svelte';
import { walkthrough } from '$lib/walkthrough/walkthrough.svelte';
import { currentView } from '$lib/state/viewMode.svelte';
import { whatsNewOpener } from '$lib/about/whatsNewOpener.svelte';
import type { DisplayItem } from '$lib/views/displayItem';

import { deleteActiveSelection, toggleColorLabel } from '$lib/operations/activeView';
import { copyOrCutSelection, paste } from '$lib/operations/paste';
import { transferToOtherPane as transferFilesToOtherPane } from '$lib/operations/otherPane';
import {
  openBatchRenameForSelection,
  openTagPickerForSelection,
  shareActiveSelection,
} from '$lib/operations/selectionDialogs';

import { revealItem } from './fileAccess';
import { filterBarHandle } from './filterBarHandle';
import { activeColumnStore, extendSelection, moveFocus, openFocused, toggleFocusRegion } from './focusMoves';
import { notAvailableYet, pageState, type PreferencesTab } from './pageState.svelte';
import {
  closeActiveTab,
  closeSplitKeeping,
  moveActiveTab,
  newTab,
  nextTab,
  previousTab,
  switchPane,
  switchToTabNumber,
  toggleSplit,
} from './tabOperations';
import { activeViewHandle } from './viewHandles';

/** The row the keyboard focus is on in the active view. */
export function focusedItem(): DisplayItem | null {
  const handle = activeViewHandle();
  const index = tabStore.getActiveTabState()?.selectedDisplayIndex ?? -1;
  return handle && index >= 0 ? handle.getItemAtIndex(index) : null;
}

// Overlays and dialogs

export function togglePalette(): void {
  if (pageState.paletteOpen) {
    pageState.paletteOpen = false;
    return;
  }
  pageState.shortcutsOpen = false;
  pageState.preferencesOpen = false;
  helpOpener.close();
  pageState.paletteOpen = true;
}

export function openShortcutsOverlay(): void {
  pageState.shortcutsOpen = true;
}

export function openPreferences(tab: PreferencesTab = 'general'): void {
  pageState.preferencesTab = tab;
  pageState.preferencesOpen = true;
}

export const openAbout = () => (pageState.aboutOpen = true);
export const openHelp = (topicId?: string) => helpOpener.open(topicId);
export const openWhatsNew = (version?: string) => whatsNewOpener.open(version);
export const startWalkthrough = () => walkthrough.start();
export const openWelcomeReplay = () => (pageState.welcomeOpen = true);
export const openTagManager = () => (pageState.tagManagerOpen = true);
export const openFeedback = () => (pageState.feedbackOpen = true);
export const openSaveScope = () => (pageState.saveScopeOpen = true);
export const openBatchRename = () => openBatchRenameForSelection();
export const openTagPopover = () => openTagPickerForSelection();
export const addFolder = () => pageState.sidebarActions?.triggerAddFolder();
export const connectOneDrive = () => pageState.sidebarActions?.triggerConnectOneDrive();
export const connectDropbox = () => pageState.sidebarActions?.triggerConnectDropbox();

// Files

export const copySelection = () => copyOrCutSelection('copy');
export const cutSelection = () => copyOrCutSelection('cut');
export const pasteClipboard = (destination?: unknown) => void paste(destination);
export const deleteSelection = () => void deleteActiveSelection();
export const shareSelection = (anchor?: { x: number; y: number }) => void shareActiveSelection(anchor);
export const transferToOtherPane = (mode: 'copy' | 'move') => void transferFilesToOtherPane(mode);
export const applyColorLabel = (n: number) => void toggleColorLabel(n);

export function newFolder(): void {
  activeViewHandle()?.triggerNewFolder();
}

/** Every row of the listing, or of the focused column in column view. */
export function selectAll(): void {
  const handle = activeViewHandle();
  const column = activeColumnStore(handle);
  if (column) return column.selectAllInFocusedColumn();
  if (handle) tabStore.updateActiveTabState({ selection: new Set(handle.getAllSelectionKeys()) });
}

export function rename(): void {
  const state = tabStore.getActiveTabState();
  const count = state?.selection.size ?? 0;
  if (count === 0) return toasts.info('Select a file to rename');
  if (count > 1) return openBatchRename();
  const handle = activeViewHandle();
  // The column view's selection is its focused column's, not a row of the pane's listing.
  const column = activeColumnStore(handle);
  const item = column ? column.firstSelectedItem() : focusedItem();
  if (!item || !handle) return;
  if (item.type === 'archived-file' || (item.type === 'file' && item.file.archiveId !== null))
    return toasts.error('Cannot rename files inside archives');
  if (item.type === 'file') return handle.startRename(item.file.id);
  if (item.type === 'archive') return toasts.info('Archive rename not yet supported');
  if (item.type === 'folder') handle.startFolderRename(item.path);
}

function toggleSelection(): void {
  const state = tabStore.getActiveTabState();
  const handle = activeViewHandle();
  if (focusArea.current !== 'filelist' || !state || !handle || currentView.current === 'column') return;
  if (state.selectedDisplayIndex < 0) return;
  const key = handle.getKeyForIndex(state.selectedDisplayIndex);
  if (key) toggleSelected(key, state.selectedDisplayIndex);
}

/** Right and left: columns in the column view, cards in the grid, archives elsewhere. */
function expandOrCollapse(expand: boolean): void {
  const handle = activeViewHandle();
  const column = activeColumnStore(handle);
  if (column) return expand ? column.moveRight() : column.moveLeft();
  if (currentView.current === 'grid') return moveFocus(expand ? 1 : -1);
  const item = focusedItem();
  if (handle && item?.type === 'archive' && item.isExpanded !== expand)
    handle.toggleArchiveExpanded(item.archive.id, item.archive.path);
}

function navigateUpDirectory(): void {
  const column = activeColumnStore();
  if (column) column.moveLeft();
  else goUp();
}

function toggleShowHidden(): void {
  const bar = filterBarHandle();
  if (bar) bar.toggleShowHidden();
  else void settings.setShowHidden(!settings.showHidden.current);
}

// Panes and sources

/** Hides or shows the preview pane (closing split view first) and remembers the choice. */
export async function togglePreviewPane(): Promise<void> {
  if (paneStore.previewPaneVisible) paneStore.hidePreviewPane();
  else {
    if (paneStore.splitEnabled) closeSplitKeeping(paneStore.activePaneId);
    paneStore.showPreviewPane();
  }
  await settings.setSavedPreviewPaneVisible(paneStore.previewPaneVisible);
}

/** A local source is walked again; a cloud drive or share is synchronised. */
export async function reindexSource(id: number): Promise<void> {
  const source = findSource(id);
  if (source && !isLocalSource(source)) return syncSource(id);
  await refreshSource(id);
}

export async function reindexAllSources(): Promise<void> {
  await Promise.all(sources.current.map((s) => reindexSource(s.id)));
}

/** The menu-bar icon's "Sync Now": every local source, then every idle drive or share. */
export async function syncEverything(): Promise<void> {
  console.info('Tray: Triggering sync for all sources');
  invoke('startup_sync').catch((failure) => {
    console.error('Local sources sync failed:', failure);
    toasts.error(`Local sources sync failed: ${failureText(failure)}`);
  });
  const remote = sources.current.filter((s) => (isCloudSource(s) || isNetworkSource(s)) && s.syncStatus === 'idle');
  await Promise.all(remote.map((s) => syncSource(s.id)));
}

/** Rows per step of the up and down keys: a grid row in the grid. */
function rowStep(): number {
  return currentView.current === 'grid' ? Math.max(1, activeViewHandle()?.getGridItemsPerRow() ?? 1) : 1;
}

const numbered = (prefix: string, run: (n: number) => void) =>
  Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`${prefix}${i + 1}`, () => run(i + 1)]));

/** Keyboard action → what it does. */
const ACTIONS: Readonly<Record<string, () => void>> = {
  switchFocus: () => (paneStore.splitEnabled ? switchPane() : toggleFocusRegion()),
  navigateUp: () => moveFocus(-rowStep()),
  navigateDown: () => moveFocus(rowStep()),
  openSelected: openFocused,
  revealSelected: () => void revealItem(focusedItem(), selectedSource.current),
  openPreferences: () => openPreferences('general'),
  openHelp: () => openHelp(),
  openShortcutsOverlay,
  expandSelected: () => expandOrCollapse(true),
  collapseSelected: () => expandOrCollapse(false),
  copy: copySelection,
  cut: cutSelection,
  paste: () => pasteClipboard(),
  delete: deleteSelection,
  selectAll,
  rename,
  newFolder,
  toggleSelection,
  focusSearch: () => filterBarHandle()?.focusSearch(),
  focusContentSearch: () => filterBarHandle()?.focusContentSearch(),
  toggleShowHidden,
  historyBack: () => void back(),
  historyForward: () => void forward(),
  newTab,
  closeTab: closeActiveTab,
  nextTab,
  prevTab: previousTab,
  ...numbered('switchToTab', switchToTabNumber),
  moveTabLeft: () => moveActiveTab('left'),
  moveTabRight: () => moveActiveTab('right'),
  toggleSplitPane: toggleSplit,
  switchPane,
  copyToOtherPane: () => transferToOtherPane('copy'),
  moveToOtherPane: () => transferToOtherPane('move'),
  navigateUpDirectory,
  togglePreviewPane: () => void togglePreviewPane(),
  tagFiles: openTagPopover,
  ...numbered('applyColorLabel', applyColorLabel),
  openCommandPalette: togglePalette,
};

export function dispatchAction(action: string): void {
  ACTIONS[action]?.();
}

export { extendSelection };
