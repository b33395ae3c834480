// The filters of the active tab as the rest of the interface sees them. The
// criteria belong to the tab; `activeFilters` is the view of the active
// tab's copy, so it follows every tab switch and change of the active pane
// (and loading a tab's criteria never writes them back). Every control
// changes them through the operations below.

import {
  invoke,
  type ColorLabelFilter,
  type DateRange,
  type FilterCriteria,
  type QueryValidity,
  type TagFilter,
} from '$lib/bridge';
import { defaultCriteria, hasActiveFilters } from '$lib/filters/criteria';
import * as change from '$lib/filters/updates';

import { tabStore } from '$lib/state/tabs.svelte';
import { Computed, Value } from '$lib/state/value.svelte';

/** What `activeFilters` shows while no tab exists. */
const withoutTab = new Value<FilterCriteria>(defaultCriteria());

export const activeFilters = new Computed<FilterCriteria>(
  () => tabStore.getActiveTabState()?.filters ?? withoutTab.current,
);

/** Whether the active tab's criteria narrow its listing. */
export const filtersActive = new Computed(() => hasActiveFilters(activeFilters.current));

/** The source the active tab shows; none for a scope, or after the source selection is cleared. */
export const filterSourceId = new Value<number | null>(null);

/** The extensions the type filter offers. */
export const availableExtensions = new Value<string[]>([]);

/** The validity of the name query, for the filter bar's indicator. */
export const searchQueryValidity = new Value<QueryValidity>({ state: 'empty', message: null });

function write(criteria: FilterCriteria): void {
  if (tabStore.activeTab) tabStore.updateActiveTabState({ filters: criteria });
  else withoutTab.current = criteria;
}

type Hook = () => void;
const hooks: { changed: Hook | null; cleared: Hook | null } = { changed: null, cleared: null };

/** Run after every change but `applyFilters`; one store may set it (the scopes store). */
export function setFiltersChangedHook(hook: Hook | null): void {
  hooks.changed = hook;
}

/** Run by `clearAllFilters` before the changed hook. */
export function setFiltersClearedHook(hook: Hook | null): void {
  hooks.cleared = hook;
}

/** Stores the criteria a control made; with `sourceDefault`, an empty source list becomes the shown source. */
function update(next: (c: FilterCriteria) => FilterCriteria, sourceDefault: boolean): void {
  const before = activeFilters.current;
  let after = next(before);
  if (after === before) return;
  if (sourceDefault) after = change.withSourceDefault(after, filterSourceId.current);
  write(after);
  hooks.changed?.();
}

export const setSourceFilter = (ids: number[]) => update((c) => change.setSources(c, ids), false);
export const toggleSourceFilter = (id: number) => update((c) => change.toggleSource(c, id), false);
export const setTypeFilters = (types: string[]) => update((c) => change.setTypes(c, types), true);
export const setDateRange = (range: DateRange | null) => update((c) => change.setDate(c, range), true);
export const addPathPrefix = (path: string) => update((c) => change.addPrefix(c, path), true);
export const removePathPrefix = (path: string) => update((c) => change.removePrefix(c, path), false);
export const setTagFilter = (filter: TagFilter) => update((c) => change.setTags(c, filter), true);
export const clearTagFilter = () => update(change.clearTags, false);
export const setColorLabelFilter = (filter: ColorLabelFilter) => update((c) => change.setColorLabels(c, filter), true);
export const clearColorLabelFilter = () => update(change.clearColorLabels, false);

/** The name query as typed; a blank text is no query. */
export function setSearchText(text: string | null): void {
  update((c) => change.setSearch(c, text), true);
  validateSearchQuery(text);
}

/** A plain copy of the criteria now in force, safe to send and to keep. */
export const filtersSnapshot = (): FilterCriteria => $state.snapshot(activeFilters.current) as FilterCriteria;

/** Replaces the criteria as they are (a scope opening, a history entry put back); no hook runs. */
export function applyFilters(criteria: FilterCriteria): void {
  // A snapshot, not structuredClone: a scope from the reactive list is a proxy, which cannot be cloned.
  write($state.snapshot(criteria) as FilterCriteria);
  validateSearchQuery(criteria.searchText);
}

/**
 * Takes a removed source out of the source filter of every tab, so that no
 * tab goes on counting it or listing its root; no hook runs.
 */
export function forgetFilteredSource(id: number): void {
  for (const tab of tabStore.tabsArray) {
    const next = change.withoutSource(tab.state.filters, id);
    if (next !== tab.state.filters) tabStore.updateTabState(tab.id, { filters: next });
  }
  withoutTab.current = change.withoutSource(withoutTab.current, id);
}

export function clearAllFilters(): void {
  write(defaultCriteria());
  cancelValidation();
  searchQueryValidity.current = { state: 'empty', message: null };
  hooks.cleared?.();
  hooks.changed?.();
}

const VALIDATION_DELAY_MS = 300;
let validationTimer: ReturnType<typeof setTimeout> | null = null;

function cancelValidation(): void {
  if (validationTimer) clearTimeout(validationTimer);
  validationTimer = null;
}

/**
 * Asks the native side whether the query parses, 300 ms after the last
 * keystroke, with the text as typed. A failing check counts as valid, so
 * no warning is shown for it.
 */
export function validateSearchQuery(text: string | null | undefined): void {
  cancelValidation();
  if (change.isBlank(text)) {
    searchQueryValidity.current = { state: 'empty', message: null };
    return;
  }
  validationTimer = setTimeout(async () => {
    validationTimer = null;
    try {
      searchQueryValidity.current = await invoke('validate_search_query', { query: text as string });
    } catch {
      searchQueryValidity.current = { state: 'valid', message: null };
    }
  }, VALIDATION_DELAY_MS);
}

export async function loadExtensions(): Promise<void> {
  try {
    availableExtensions.current = await invoke('get_extensions');
  } catch (failure) {
    console.error('Failed to load extensions:', failure);
  }
}

/** `filterSourceId` follows the active tab; the returned function stops it. */
export function followActiveTabFilters(): () => void {
  return tabStore.onTabSwitch((state) => {
    const location = state?.location;
    filterSourceId.current = location?.type === 'source' ? location.sourceId : null;
  });
}
