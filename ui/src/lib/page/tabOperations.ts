// What the keys, menus, tab bars and palette do with tabs and panes. Opening a
// location never opens a tab; new tabs come only from here.

import { paneStore } from '$lib/state/panes.svelte';
import { tabStore } from '$lib/state/tabs.svelte';
import type { PaneId } from '$lib/state/tabTypes';

const otherPane = (pane: PaneId): PaneId => (pane === 'left' ? 'right' : 'left');

/** Split view of the active source: a copy of the active tab opens in the right pane. */
export function openSplit(): void {
  const active = tabStore.activeTab;
  if (!active || active.state.location.type !== 'source') return;
  tabStore.assignAllTabsToPane('left');
  const right = tabStore.createTab({ location: active.state.location, paneId: 'right', makeActive: false });
  paneStore.enterSplitMode(active.id, right);
}

/** Back to one pane holding `keep`'s tabs; the other pane's tabs are closed. */
export function closeSplitKeeping(keep: PaneId): void {
  if (!paneStore.splitEnabled) return;
  tabStore.removeTabsForPane(otherPane(keep));
  const kept = paneStore.getActiveTabIdForPane(keep) ?? tabStore.getTabsForPane(keep)[0]?.id;
  if (kept) tabStore.switchToTab(kept);
  tabStore.assignAllTabsToPane('left');
  paneStore.setActivePaneId(keep);
  paneStore.exitSplitMode();
}

export function toggleSplit(): void {
  if (paneStore.splitEnabled) closeSplitKeeping(paneStore.activePaneId);
  else openSplit();
}

/** The close control of a pane's tab bar: a pane's last tab ends the split. */
export function closeTabInPane(id: string, pane: PaneId): void {
  if (paneStore.splitEnabled && tabStore.getTabCountForPane(pane) <= 1) closeSplitKeeping(otherPane(pane));
  else tabStore.closeTab(id);
}

/** The close-tab key: in split view the active pane's last tab ends the split. */
export function closeActiveTab(): void {
  const id = tabStore.activeTabId;
  if (!id) return;
  closeTabInPane(id, paneStore.activePaneId);
}

/** Pointer or focus in a pane, or a pane's tab bar: that pane becomes active, at that tab. */
export function selectTabInPane(id: string, pane: PaneId): void {
  paneStore.setActivePaneId(pane);
  tabStore.switchToTab(id);
}

export function activatePane(pane: PaneId): void {
  paneStore.setActivePaneId(pane);
  const id = paneStore.getActiveTabIdForPane(pane);
  if (id) tabStore.switchToTab(id);
}

export function switchPane(): void {
  if (!paneStore.splitEnabled) return;
  paneStore.toggleActivePane();
  const id = paneStore.getCurrentActiveTabId();
  if (id) tabStore.switchToTab(id);
}

function cycle(step: 1 | -1): void {
  const row = tabStore.getTabsForPane(paneStore.activePaneId);
  if (row.length < 2) return;
  const index = row.findIndex((t) => t.id === tabStore.activeTabId);
  tabStore.switchToTab(row[(index + step + row.length) % row.length].id);
}

export const nextTab = () => cycle(1);
export const previousTab = () => cycle(-1);

/** The n-th tab (from 1) of the active pane; nothing when it has fewer. */
export function switchToTabNumber(n: number): void {
  const tab = tabStore.getTabsForPane(paneStore.activePaneId)[n - 1];
  if (tab) tabStore.switchToTab(tab.id);
}

export function moveActiveTab(direction: 'left' | 'right'): void {
  const id = tabStore.activeTabId;
  if (id) tabStore.moveTab(id, direction);
}

/**
 * A copy of the active location as a new tab of the active pane, made active
 * there. In split view the new tab opens beside the one the user works in.
 */
export function newTab(): void {
  if (!tabStore.activeTab) return;
  const pane = paneStore.activePaneId;
  const id = tabStore.createTab({ paneId: pane });
  selectTabInPane(id, pane);
}

/** The "+" of a tab bar: in split view a new tab of that pane, selected there. */
export function newTabInBar(pane?: PaneId): void {
  if (!tabStore.activeTab) return;
  if (!pane || !paneStore.splitEnabled) {
    tabStore.createTab();
    return;
  }
  const id = tabStore.createTab({ paneId: pane });
  selectTabInPane(id, pane);
}
