// What the filter bar's buttons do beyond a change of the criteria: content
// search, hidden files, updating the open scope and bookmarking a folder.

import { failureText, type ViewMode } from '$lib/bridge';
import { contentSearchSupport, searchScope } from '$lib/search/searchScope';
import { activeFilters, filtersSnapshot, setSourceFilter } from '$lib/filters/filters.svelte';
import { refreshActivePane } from '$lib/state/listingRefresh.svelte';
import { navigationPath } from '$lib/state/navigation.svelte';
import { applyScope, createScope, updateScope, type sourceScope } from '$lib/state/scopes.svelte';
import { searchStore } from '$lib/search/search.svelte';
import { settings } from '$lib/state/settings.svelte';
import { selectedSourceId, sources } from '$lib/state/sources.svelte';
import { toasts } from '$lib/state/toasts.svelte';

/** The source the bar acts on: the one the active tab shows. */
export const currentSourceId = (): number | null => selectedSourceId.current;

export const currentSupport = () => contentSearchSupport(activeFilters.current, currentSourceId(), sources.current);

/** Searches inside the files of the chosen sources (the current one when none is chosen). */
export function runContentSearch(text: string): void {
  searchStore.setQuery(text);
  let ids = activeFilters.current.sourceIds ?? [];
  const current = currentSourceId();
  if (ids.length === 0 && current !== null) {
    setSourceFilter([current]);
    ids = [current];
  }
  const scope = searchScope(ids, activeFilters.current.typeFilters ?? [], sources.current);
  void searchStore.executeSearch(scope.scopePaths, scope.extensions, scope.sourceIds);
}

export const leaveContentSearch = () => searchStore.deactivate();

/** The hidden-files switch; the pane lists again once the setting is stored. */
export async function toggleHiddenFiles(): Promise<void> {
  await settings.setShowHidden(!settings.showHidden.current);
  if (selectedSourceId.current !== null) refreshActivePane({ source: 'user-action' });
}

type OpenScope = NonNullable<(typeof sourceScope)['current']>;

export async function updateOpenScope(scope: OpenScope, view: ViewMode): Promise<void> {
  try {
    await updateScope(scope.id, filtersSnapshot(), view);
    toasts.success(`Scope "${scope.name}" updated`);
  } catch (failure) {
    console.error('Failed to update scope:', failure);
    toasts.error(failureText(failure));
  }
}

/** Saves the folder the pane shows as a bookmark and opens it. */
export async function addBookmark(): Promise<void> {
  const sourceId = currentSourceId();
  if (sourceId === null) return toasts.error('No source selected');
  const folder = navigationPath.current.at(-1);
  if (!folder?.path || !folder.name) return toasts.error('No folder selected');
  try {
    const scope = await createScope(
      folder.name,
      { sourceIds: [sourceId], typeFilters: [], pathPrefixes: [folder.path] },
      'folder',
    );
    applyScope(scope);
    toasts.success(`Added "${folder.name}" to bookmarks`);
  } catch (failure) {
    console.error('Failed to add bookmark:', failure);
    toasts.error('Failed to add bookmark');
  }
}
