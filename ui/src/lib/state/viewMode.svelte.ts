// The view mode of the active tab, and the one way to change it.

import type { ViewMode } from '$lib/bridge';

import { goToRoot } from './navigation.svelte';
import { tabStore } from './tabs.svelte';
import { Computed, Value } from './value.svelte';

/** What `currentView` shows while no tab exists. */
const withoutTab = new Value<ViewMode>('flat');

/** The active tab's view mode; it follows every tab switch and change of the active pane. */
export const currentView = new Computed<ViewMode>(() => tabStore.getActiveTabState()?.viewMode ?? withoutTab.current);

/**
 * Whether the view names its folder in a breadcrumb: the folder and grid
 * views enter folders one at a time; the column view shows its path as its
 * columns, and the flat list has none.
 */
export const showsPath = (mode: ViewMode) => mode === 'folder' || mode === 'grid';

/** Sets the mode of the active tab; the flat list shows a whole location, so it leaves any folder. */
export function setViewMode(mode: ViewMode): void {
  if (tabStore.activeTab) tabStore.updateActiveTabState({ viewMode: mode });
  else withoutTab.current = mode;
  if (mode === 'flat') goToRoot();
}
