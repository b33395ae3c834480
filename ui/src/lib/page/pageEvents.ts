// What the page does with the application's events (menus, the menu-bar
// icon, changes made elsewhere) and with the "quillmoor:" events that
// buttons and menus inside the page raise on the window.

import { createListenerGroup, isCloudSource, isLocalSource } from '$lib/bridge';
import { undoLastBatchRename } from '$lib/rename/batchRenameRun';
import { handleWindowDrag } from '$lib/operations/windowDrop';
import { loadExtensions } from '$lib/filters/filters.svelte';
import { refreshActivePane } from '$lib/state/listingRefresh.svelte';
import { scheduleScopeCountRefresh } from '$lib/state/scopes.svelte';
import { loadSources, patchSource, selectedSourceId, sources, syncSource } from '$lib/state/sources.svelte';

import type { createEditRouter } from './editRouting';
import {
  copySelection,
  cutSelection,
  deleteSelection,
  newFolder,
  openAbout,
  openBatchRename,
  openFeedback,
  openHelp,
  openPreferences,
  openTagManager,
  openWelcomeReplay,
  openWhatsNew,
  pasteClipboard,
  shareSelection,
  startWalkthrough,
  syncEverything,
  togglePreviewPane,
} from './pageActions';
import { toggleSplit } from './tabOperations';

type EditRouter = ReturnType<typeof createEditRouter>;

/** When an index run ends: the sources and extensions again, and the listing when it shows that source. */
export async function afterIndexingComplete(sourceId: number, fileCount: number): Promise<void> {
  // The run's own count stands in the row until the list is read again;
  // without it the row shows the count from before the run meanwhile.
  patchSource(sourceId, { fileCount }, isLocalSource);
  await loadSources();
  void loadExtensions();
  if (sourceId === selectedSourceId.current) refreshActivePane({ preserveExpansion: true });
}

function syncCloudAccount(accountId: string): void {
  console.info('Cloud files changed, triggering sync for account:', accountId);
  const source = sources.current.find((s) => isCloudSource(s) && s.accountId === accountId);
  if (source && source.syncStatus === 'idle') void syncSource(source.id);
}

/** The application's events, registered in this order. */
export function createAppEventListeners(edit: EditRouter) {
  return createListenerGroup({
    'open-preferences': () => openPreferences('general'),
    'open-about': openAbout,
    'open-help': () => openHelp(),
    'open-whats-new': () => openWhatsNew(),
    'open-walkthrough': startWalkthrough,
    'open-welcome': openWelcomeReplay,
    'toggle-preview-pane': () => void togglePreviewPane(),
    'edit-cut': () => void edit.route('cut'),
    'edit-copy': () => void edit.route('copy'),
    'edit-paste': () => void edit.route('paste'),
    'edit-select-all': () => void edit.route('selectAll'),
    // The menu's Undo already undid typing in a field; elsewhere it undoes the last batch rename.
    'edit-undo': () => {
      if (edit.routeOf() === 'files') undoLastBatchRename();
    },
    'trigger-sync': () => void syncEverything(),
    'quillmoor://drag-enter': ({ payload }) => handleWindowDrag('enter', payload.paths, payload.position),
    'quillmoor://drag-over': ({ payload }) => handleWindowDrag('over', null, payload.position),
    'quillmoor://drag-drop': ({ payload }) => handleWindowDrag('drop', payload.paths, payload.position),
    'quillmoor://drag-leave': () => handleWindowDrag('leave', null, null),
    'cloud-files-changed': ({ payload }) => syncCloudAccount(payload.account_id),
    'local-files-changed': ({ payload }) => {
      if (payload.source_id === selectedSourceId.current) refreshActivePane({ preserveExpansion: true });
    },
    'source-counts-changed': () => scheduleScopeCountRefresh(),
    'indexing-complete': () => scheduleScopeCountRefresh(),
    'cloud-sync-completed': () => scheduleScopeCountRefresh(),
  });
}

type Detail = Record<string, unknown> | null | undefined;

export type PageEventName =
  | 'quillmoor:paste'
  | 'quillmoor:copy'
  | 'quillmoor:cut'
  | 'quillmoor:delete'
  | 'quillmoor:share'
  | 'quillmoor:new-folder'
  | 'quillmoor:toggle-split-pane'
  | 'quillmoor:toggle-preview-pane'
  | 'quillmoor:manage-tags'
  | 'quillmoor:batch-rename'
  | 'quillmoor:send-feedback';

const DOM_EVENTS: Readonly<Record<PageEventName, (detail: Detail) => void>> = {
  'quillmoor:paste': (detail) => pasteClipboard(detail?.destination),
  'quillmoor:copy': copySelection,
  'quillmoor:cut': cutSelection,
  'quillmoor:delete': deleteSelection,
  'quillmoor:share': (detail) =>
    shareSelection(
      typeof detail?.x === 'number' && typeof detail?.y === 'number' ? { x: detail.x, y: detail.y } : undefined,
    ),
  'quillmoor:new-folder': newFolder,
  'quillmoor:toggle-split-pane': toggleSplit,
  'quillmoor:toggle-preview-pane': () => void togglePreviewPane(),
  'quillmoor:manage-tags': openTagManager,
  'quillmoor:batch-rename': openBatchRename,
  'quillmoor:send-feedback': openFeedback,
};

/** Raised by a component instead of acting itself; the page performs it once. */
export function raisePageEvent(name: PageEventName, detail: Detail = {}): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

export function addDomEventHandlers(target: Window = window): () => void {
  const handlers = Object.entries(DOM_EVENTS).map(([name, run]) => {
    const handler = (event: Event) => run((event as CustomEvent).detail as Detail);
    target.addEventListener(name, handler);
    return () => target.removeEventListener(name, handler);
  });
  return () => handlers.forEach((remove) => remove());
}
