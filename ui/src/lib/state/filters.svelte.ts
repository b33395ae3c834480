// The filters of the active tab as the rest of the interface sees them. The
// criteria belong to the tab; `activeFilters` is the view of the active
// tab's copy, so it follows every tab switch and change of the active pane.

import { invoke, type FilterCriteria } from '$lib/bridge';
import { defaultCriteria, hasActiveFilters } from '$lib/filters/criteria';

import { tabStore } from './tabs.svelte';
import { Computed, Value } from './value.svelte';

/** What `activeFilters` shows while no tab exists. */
const withoutTab = new Value<FilterCriteria>(defaultCriteria());

export const activeFilters = new Computed<FilterCriteria>(() => tabStore.getActiveTabState()?.filters ?? withoutTab.current);

/** Whether the active tab's criteria narrow its listing. */
export const filtersActive = new Computed(() => hasActiveFilters(activeFilters.current));

/** The source the active tab shows; none for a scope, or after the source selection is cleared. */
export const filterSourceId = new Value<number | null>(null);

/** The extensions the type filter offers. */
export const availableExtensions = new Value<string[]>([]);

function write(criteria: FilterCriteria): void {
  if (tabStore.activeTab) tabStore.updateActiveTabState({ filters: criteria });
  else withoutTab.current = criteria;
}

/** Replaces the criteria as they are (a scope opening, a history entry put back). */
export function applyFilters(criteria: FilterCriteria): void {
  write(structuredClone(criteria));
}

export function clearAllFilters(): void {
  write(defaultCriteria());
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
