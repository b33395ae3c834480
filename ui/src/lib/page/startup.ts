// The main page's start, run once: tab followers and history links, the
// catalogue's lists, the previous session and the start-up location, the
// start-up synchronisation, What's New, and the application's events.
// Preferences and theme are loaded by the root layout; the page waits for them.
// The native side loads the page again when its web process ends; that page
// restores the session as it stood and skips what belongs to the program's start.

import { invoke, onCloseRequested, type UnlistenFn } from '$lib/bridge';
import { startFileChangeRelay, stopFileChangeRelay } from '$lib/relay/fileChangeRelay';
import { colorLabels } from '$lib/state/colorLabels.svelte';
import { loadGridThumbnailSize } from '$lib/state/gridThumbnailSize.svelte';
import { applyFilters, loadExtensions } from '$lib/filters/filters.svelte';
import { setNavigationAccessors, setRestoreHandlers } from '$lib/state/navigationLinks';
import { paneStore } from '$lib/state/panes.svelte';
import {
  activateScope,
  activeScopeId,
  cancelScopeCountRefresh,
  findScope,
  followActiveTabScope,
  loadScopes,
} from '$lib/state/scopes.svelte';
import { settings } from '$lib/state/settings.svelte';
import { findSource, loadSources, selectedSourceId, sources } from '$lib/state/sources.svelte';
import { clearSourceSelection, selectSource } from '$lib/state/sourceSelection';
import {
  setIndexingCompleteHandler,
  startIndexingProgressListener,
  stopIndexingProgressListener,
} from '$lib/state/indexingProgress.svelte';
import { cleanupEventListeners, setupEventListeners } from '$lib/state/sourceEvents';
import { preferencesReady } from '$lib/state/startup.svelte';
import { loadTabSession, startSessionAutosave } from '$lib/state/tabSession.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import { tagStore } from '$lib/state/tags.svelte';
import { sameLocation, type TabLocation } from '$lib/state/tabTypes';
import { toasts } from '$lib/state/toasts.svelte';
import { updates } from '$lib/about/updates.svelte';
import { watch } from '$lib/state/value.svelte';
import { setViewMode } from '$lib/state/viewMode.svelte';

import { openWhatsNew } from './pageActions';
import { pageState } from './pageState.svelte';
import { afterIndexingComplete } from './pageEvents';
import { cleanUpPreviewCopies } from './previewFeed';
import { closeSplitKeeping } from './tabOperations';
import { startTabFollowers } from './tabFollowers';
import { tellUnfinishedFolderCopies } from './unfinishedCopies';
import { newerReleases, RELEASE_NOTE_VERSIONS } from './releaseVersions';

const SCOPE_GONE = 'This Scope no longer exists.';
export const RELOADED_NOTICE = 'The window stopped working and was reloaded.';

/** Whether the native side loaded this page again after its web process ended. */
export function reloadedAfterPageEnd(href: string = window.location.href): boolean {
  return new URL(href).searchParams.has('reloaded');
}

/** Opens the scope; when it is gone the active tab shows that instead. */
function activateScopeById(id: number): boolean {
  if (activateScope(id)) return true;
  tabStore.updateActiveTabState({ location: { type: 'scope', scopeId: id } });
  tabStore.setScopeDeleted(id, SCOPE_GONE);
  return false;
}

function linkNavigation(): void {
  setNavigationAccessors({
    getSourceId: () => selectedSourceId.current,
    getScopeId: () => activeScopeId.current,
    setSourceId: (id) => (id === null ? clearSourceSelection() : selectSource(id)),
    setScopeId: (id) => {
      if (id !== null) activateScope(id);
    },
  });
  setRestoreHandlers({ activateScopeById, applyFilters, applyViewMode: setViewMode });
}

function untilPreferencesReady(): Promise<void> {
  return new Promise((resolve) => {
    const stop = watch(() => {
      if (!preferencesReady.current) return;
      queueMicrotask(() => stop());
      resolve();
    });
  });
}

/** The default start-up location when it still exists; a gone one is cleared. */
async function defaultStartupLocation(): Promise<TabLocation | null> {
  const type = settings.defaultStartupType.current;
  const id = settings.defaultStartupId.current;
  if (!type || id === null) return null;
  if (type === 'source' && findSource(id)) return { type: 'source', sourceId: id };
  if (type === 'scope' && findScope(id)) return { type: 'scope', scopeId: id };
  await settings.clearDefaultStartup();
  return null;
}

function open(location: TabLocation): void {
  if (location.type === 'source') selectSource(location.sourceId);
  else activateScope(location.scopeId);
}

/** Whether a location is still there; unknown while the lists could not be read. */
function existsIn(listsLoaded: boolean) {
  return (location: TabLocation) => {
    if (!listsLoaded) return true;
    return location.type === 'source' ? findSource(location.sourceId) !== null : findScope(location.scopeId) !== null;
  };
}

/** The tabs of the last session, without those whose source or scope is gone. */
async function restoreSession(listsLoaded: boolean): Promise<void> {
  const paneLoaded = await paneStore.load();
  const restored = await loadTabSession(existsIn(listsLoaded), findScope);
  if (!restored) {
    paneStore.reset();
    return;
  }
  if (!paneLoaded) paneStore.splitEnabled = false;
  for (const pane of ['left', 'right'] as const)
    if (paneStore.splitEnabled && tabStore.getTabCountForPane(pane) === 0)
      closeSplitKeeping(pane === 'left' ? 'right' : 'left');
}

/**
 * The start-up location opens in the active tab; without any tab, the first
 * source does. A reloaded page keeps the active tab it restored: the user was
 * there a moment ago.
 */
async function openStartupLocation(reloaded: boolean): Promise<void> {
  if (reloaded && tabStore.hasInitialized()) return;
  const startup = await defaultStartupLocation();
  if (startup && !sameLocation(startup, tabStore.getActiveLocation())) open(startup);
  else if (!tabStore.hasInitialized() && sources.current.length) selectSource(sources.current[0].id);
}

async function checkWhatsNew(): Promise<void> {
  try {
    const lastSeen = await invoke('get_last_seen_release_notes');
    const version = await invoke('plugin:app|version');
    const unseen = lastSeen && lastSeen !== version ? newerReleases(lastSeen, RELEASE_NOTE_VERSIONS) : [];
    // Newest first: the first unseen release is the newest.
    if (unseen.length) openWhatsNew(unseen[0]);
    await invoke('set_last_seen_release_notes', { version });
  } catch (failure) {
    console.error("What's New check failed:", failure);
  }
}

/** The sources' events, then the index progress, whose completions reload what the run changed. */
async function startSourceListeners(stops: Array<() => void>): Promise<void> {
  await setupEventListeners().catch((failure) => console.error('Failed to listen to source events:', failure));
  await startIndexingProgressListener().catch((failure) =>
    console.error('Failed to listen to index progress:', failure),
  );
  setIndexingCompleteHandler((sourceId, fileCount) => void afterIndexingComplete(sourceId, fileCount));
  stops.push(cleanupEventListeners, stopIndexingProgressListener, () => setIndexingCompleteHandler(null));
}

/** Not awaited: an update found later opens its dialog; a failure only reaches the log. */
function checkForUpdateInBackground(): void {
  void updates.check().then(() => {
    if (updates.state === 'available' && updates.result?.minorUpdate) pageState.updateDialogOpen = true;
  });
}

export interface MainPageStart {
  /** Listeners of the page's own that the component starts once the sequence is through. */
  stop(): void;
}

let running: MainPageStart | null = null;

/** Runs the sequence once; a second call while it lives answers the first. */
export async function startMainPage(startEvents: () => Promise<() => void>): Promise<MainPageStart> {
  if (running) return running;
  const reloaded = reloadedAfterPageEnd();
  const stops: Array<() => void> = [];
  const autosave = startSessionAutosave();
  running = {
    stop: () =>
      stops
        .splice(0)
        .reverse()
        .forEach((stop) => stop()),
  };
  stops.push(
    () => autosave.stop(),
    () => cancelScopeCountRefresh(),
  );
  stops.push(startTabFollowers());
  linkNavigation();
  await untilPreferencesReady();
  void loadGridThumbnailSize();
  // Listening first: a sync that ends between the read and the listening would be missed for good.
  await startSourceListeners(stops);
  const [sourcesFailure, scopesLoaded] = await Promise.all([loadSources(), loadScopes()]);
  // Nothing can be shown without the sources: say why.
  if (sourcesFailure !== null) toasts.error(`Failed to load sources: ${sourcesFailure}`);
  stops.push(followActiveTabScope());
  void loadExtensions();
  await startFileChangeRelay().catch((failure) => console.error('Failed to start the file-change relay:', failure));
  stops.push(stopFileChangeRelay);
  void colorLabels.loadLabels();
  void tagStore.loadTags();
  await restoreSession(sourcesFailure === null && scopesLoaded);
  autosave.markSaved();
  if (settings.savedPreviewPaneVisible.current && !paneStore.splitEnabled) paneStore.showPreviewPane();
  paneStore.setPreviewPaneWidth(settings.savedPreviewPaneWidth.current);
  await openStartupLocation(reloaded);
  if (reloaded) toasts.info(RELOADED_NOTICE);
  void tellUnfinishedFolderCopies();
  const closing: UnlistenFn = await onCloseRequested(() => {
    void autosave.flush();
    cleanUpPreviewCopies();
  }).catch(() => () => {});
  stops.push(closing);
  // The program's own start: a reloaded page's program ran these when it
  // started, and its watches and schedules went on meanwhile.
  if (!reloaded) {
    invoke('startup_sync').then(
      (result) => console.info('Startup sync complete:', result),
      (failure) => console.error('Startup sync failed:', failure),
    );
    await checkWhatsNew();
    checkForUpdateInBackground();
  }
  stops.push(await startEvents());
  return running;
}

export function stopMainPage(): void {
  running?.stop();
  running = null;
}
