// Selecting a source: the active tab goes to it with the scope, filters and
// navigation of the previous location reset. It sits above the sources, the
// scopes and the filters, none of which needs the others to select.

import { clearAllFilters, filterSourceId } from '$lib/filters/filters.svelte';

import { currentSortColumn, currentSortDirection } from './listingSort.svelte';
import { goToRoot } from './navigation.svelte';
import { clearScopeSelection } from './scopes.svelte';
import { settings } from './settings.svelte';
import { tabStore } from './tabs.svelte';
import { currentView } from './viewMode.svelte';

export interface SelectOptions {
  /** Keep the pane's navigation instead of going to the location's root first. */
  keepNavigation?: boolean;
}

/**
 * Points the active tab at a source (or creates the first tab there), with
 * the filters, scope and navigation of the previous location reset and the
 * current view mode kept. Null only clears the source of the filters.
 */
export function selectSource(id: number | null, { keepNavigation = false }: SelectOptions = {}): void {
  if (id !== null) {
    const view = currentView.current;
    clearScopeSelection();
    clearAllFilters();
    if (!keepNavigation) goToRoot();
    if (tabStore.activeTab) tabStore.updateActiveTabState({ viewMode: view });
  }
  filterSourceId.current = id;
  if (id === null) return;
  currentSortColumn.current = settings.defaultSortColumn.current;
  currentSortDirection.current = settings.defaultSortDirection.current;
  const location = { type: 'source' as const, sourceId: id };
  if (!tabStore.hasInitialized()) tabStore.initializeDefaultTab(location);
  else if (tabStore.activeTab)
    tabStore.updateActiveTabState({ location, columnPath: [], columnSelections: [], columnFocusIndex: 0, error: null });
}

export function clearSourceSelection(): void {
  filterSourceId.current = null;
}
