// Saved scopes: the list, which one the active tab shows, opening one in the
// active tab, and the file count of the open scope. A bookmark (one folder
// of one source) opens as that folder itself.

import { comparablePath, invoke, isLocalSource, type FilterCriteria, type Scope, type ViewMode } from '$lib/bridge';

import { filtersEqual, isBookmarkScope, isContentSearchScope } from '$lib/filters/criteria';
import { searchScope } from '$lib/search/searchScope';

import { colorLabels } from './colorLabels.svelte';
import {
  activeFilters,
  applyFilters,
  filterSourceId,
  setFiltersChangedHook,
  setFiltersClearedHook,
} from '$lib/filters/filters.svelte';
import type { PathSegment } from './navigationTypes';
import { goToRoot } from './navigation.svelte';
import { searchStore } from '$lib/search/search.svelte';
import { sources } from './sources.svelte';
import { tabStore } from './tabs.svelte';
import type { TabLocation } from './tabTypes';
import { Computed, Value } from './value.svelte';
import { currentView, setViewMode } from './viewMode.svelte';

export const scopes = new Value<Scope[]>([]);
export const activeScopeId = new Value<number | null>(null);
export const sourceScopeId = new Value<number | null>(null);
export const activeScopeFileCount = new Value<number | null>(null);

export const isLoadingScopes = new Value(false);

export const activeScope = new Computed(() => findScope(activeScopeId.current));
export const sourceScope = new Computed(() => findScope(sourceScopeId.current));

/** Whether the live filters or view have drifted from the scope the tab was opened from. */
export const hasModifiedScope = new Computed(() => {
  const scope = sourceScope.current;
  return scope !== null && (!filtersEqual(scope.filters, activeFilters.current) || scope.view !== currentView.current);
});

// A changed filter makes the shown count stale; clearing them all leaves the scope.
setFiltersChangedHook(() => (activeScopeFileCount.current = null));
setFiltersClearedHook(() => (sourceScopeId.current = null));

export function findScope(id: number | null): Scope | null {
  return id === null ? null : (scopes.current.find((s) => s.id === id) ?? null);
}

export { isBookmarkScope, isContentSearchScope };

export const bookmarkScopes = new Computed(() => scopes.current.filter(isBookmarkScope));
export const savedScopes = new Computed(() => scopes.current.filter((s) => !isBookmarkScope(s)));
/** Bookmarks first, then the other scopes: the sidebar's order. */
export const sidebarScopes = new Computed(() => [...bookmarkScopes.current, ...savedScopes.current]);

/** Answers whether the list could be read; on failure it stays as it was. */
export async function loadScopes(): Promise<boolean> {
  isLoadingScopes.current = true;
  try {
    scopes.current = await invoke('get_scopes');
    return true;
  } catch (failure) {
    console.error('Failed to load scopes:', failure);
    return false;
  } finally {
    isLoadingScopes.current = false;
  }
}

function putScope(scope: Scope): void {
  scopes.current = scopes.current.map((s) => (s.id === scope.id ? scope : s));
}

/** Saves a new scope after the others; a failure reaches the caller. */
export async function createScope(
  name: string,
  filters: FilterCriteria,
  view: ViewMode = currentView.current,
): Promise<Scope> {
  const scope = await invoke('create_scope', { name, filters, view });
  scopes.current = [...scopes.current, scope];
  return scope;
}

export async function renameScope(scopeId: number, name: string): Promise<Scope> {
  const scope = await invoke('update_scope', { scopeId, name });
  putScope(scope);
  return scope;
}

/** Stores the live filters and view in the scope, and shows it as that scope. */
export async function updateScope(scopeId: number, filters: FilterCriteria, view: ViewMode): Promise<Scope> {
  const scope = await invoke('update_scope', { scopeId, filters, view });
  putScope(scope);
  applyFilters(scope.filters);
  setViewMode(view);
  if (tabStore.activeTab) {
    tabStore.updateActiveTabState({ location: { type: 'scope', scopeId }, error: null });
    activeScopeId.current = scopeId;
  }
  return scope;
}

/** What a tab that showed the scope says once it is gone. */
export function scopeGoneText(scope: Scope | null): string {
  const name = scope?.name ?? 'Unknown scope';
  return scope && isBookmarkScope(scope) ? `Bookmark "${name}" has been removed` : `Scope "${name}" has been deleted`;
}

/** Deletes the scope; a failure reaches the caller and changes nothing. */
export async function deleteScope(scopeId: number): Promise<void> {
  await invoke('delete_scope', { scopeId });
  const scope = findScope(scopeId);
  scopes.current = scopes.current.filter((s) => s.id !== scopeId);
  if (sourceScopeId.current === scopeId) sourceScopeId.current = null;
  if (activeScopeId.current === scopeId) activeScopeFileCount.current = null;
  tabStore.setScopeDeleted(scopeId, scopeGoneText(scope));
}

/** Writes every display order at once, then reads the list again. */
export async function reorderScopes(orders: Array<{ scopeId: number; order: number }>): Promise<void> {
  await invoke('reorder_scopes', { orders });
  await loadScopes();
}

export function clearScopeSelection(): void {
  activeScopeId.current = null;
  sourceScopeId.current = null;
  activeScopeFileCount.current = null;
}

/** The folder entries from a source's root down to a folder inside it. */
export function bookmarkNavigationPath(folder: string, root: string): PathSegment[] {
  const f = comparablePath(folder);
  const r = comparablePath(root);
  const rest = r && f.startsWith(r) ? f.slice(r.length) : f;
  const parts = rest.split('/').filter(Boolean);
  return parts.map((name, i) => ({ type: 'folder', name, path: `${r}/${parts.slice(0, i + 1).join('/')}` }));
}

const emptyListing = {
  fileWindow: new Map(),
  loadedRanges: [],
  archiveContents: new Map(),
  totalCount: 0,
  selection: new Set<string>(),
  selectedDisplayIndex: -1,
  lastSelectedIndex: -1,
  error: null,
};

function showInActiveTab(location: TabLocation, extra: object = {}): void {
  if (!tabStore.hasInitialized()) tabStore.initializeDefaultTab(location);
  tabStore.updateActiveTabState({ location, ...emptyListing, ...extra });
}

function openBookmark(scope: Scope): void {
  if (searchStore.isActive) searchStore.deactivate();
  const sourceId = scope.filters.sourceIds![0];
  const folder = scope.filters.pathPrefixes![0];
  const source = sources.current.find((s) => s.id === sourceId);
  const root = source && isLocalSource(source) ? source.path : '';
  const filters: FilterCriteria = { sourceIds: [], typeFilters: [] };
  filterSourceId.current = sourceId;
  showInActiveTab(
    { type: 'source', sourceId, folderPath: folder },
    { viewMode: 'folder', navigationPath: bookmarkNavigationPath(folder, root), filters },
  );
  activeScopeId.current = null;
  sourceScopeId.current = null;
}

/** A colour filter keeps only the labels that still exist; with none left it is dropped. */
function withExistingLabels(filters: FilterCriteria): FilterCriteria {
  const filter = filters.colorLabelFilter;
  if (filter?.kind !== 'specific') return filters;
  const known = new Set(colorLabels.labels.current.map((l) => l.id));
  const kept = filter.labelIds.filter((id) => known.has(id));
  if (kept.length === filter.labelIds.length) return filters;
  const next = { ...filters };
  if (kept.length) next.colorLabelFilter = { kind: 'specific', labelIds: kept };
  else delete next.colorLabelFilter;
  return next;
}

function showScopeLocation(scope: Scope): void {
  showInActiveTab({ type: 'scope', scopeId: scope.id });
  activeScopeId.current = scope.id;
  sourceScopeId.current = scope.id;
}

/** Shows the scope's search again: its query over its sources' folders. */
function openContentSearchScope(scope: Scope): void {
  showScopeLocation(scope);
  goToRoot();
  applyFilters(scope.filters);
  void searchStore.activate();
  searchStore.setQuery(scope.filters.contentSearchQuery ?? '');
  const target = searchScope(scope.filters.sourceIds ?? [], scope.filters.typeFilters ?? [], sources.current);
  void searchStore.executeSearch(target.scopePaths, target.extensions, target.sourceIds);
}

function openFilterScope(scope: Scope): void {
  if (searchStore.isActive) searchStore.deactivate();
  showScopeLocation(scope);
  applyFilters(withExistingLabels(scope.filters));
  goToRoot();
  setViewMode(scope.view);
  void fetchCount(scope, 'Failed to fetch scope file count:');
}

/** Opens a scope or bookmark in the active tab (or in the first tab). */
export function applyScope(scope: Scope): void {
  activeScopeFileCount.current = null;
  if (isBookmarkScope(scope)) openBookmark(scope);
  else if (isContentSearchScope(scope)) openContentSearchScope(scope);
  else openFilterScope(scope);
}

/** Opens the scope when it still exists. */
export function activateScope(id: number): boolean {
  const scope = findScope(id);
  if (scope) applyScope(scope);
  return scope !== null;
}

async function fetchCount(scope: Scope, failureLog: string): Promise<void> {
  try {
    const count = await invoke('get_filtered_file_count', { filters: scope.filters });
    if (activeScopeId.current === scope.id) activeScopeFileCount.current = count;
  } catch (failure) {
    console.error(failureLog, failure);
  }
}

const COUNT_REFRESH_MS = 750;
let countTimer: ReturnType<typeof setTimeout> | null = null;

/** Refetches the open scope's count 750 ms from now; requests meanwhile are absorbed. */
export function scheduleScopeCountRefresh(): void {
  if (countTimer) return;
  countTimer = setTimeout(() => {
    countTimer = null;
    const scope = findScope(activeScopeId.current);
    if (scope && !isBookmarkScope(scope) && !scope.filters.contentSearchQuery)
      void fetchCount(scope, 'Failed to refresh scope file count:');
  }, COUNT_REFRESH_MS);
}

export function cancelScopeCountRefresh(): void {
  if (countTimer) clearTimeout(countTimer);
  countTimer = null;
}

/** The open scope follows the active tab; the returned function stops it. */
export function followActiveTabScope(): () => void {
  return tabStore.onTabSwitch((state) => {
    const location = state?.location;
    const id = location?.type === 'scope' ? location.scopeId : null;
    activeScopeId.current = id;
    sourceScopeId.current = id;
    activeScopeFileCount.current = null;
  });
}
