// What the main page shows beside the panes: its overlays and dialogs, and
// the elements the keyboard moves the focus between. None of it is kept.

import { toasts } from '$lib/state/toasts.svelte';

export type PreferencesTab = 'general' | 'appearance' | 'keyboard' | 'labels';

/** What the sidebar starts for the menus and the palette, as its add menu does. */
export interface SidebarActions {
  triggerAddFolder(): void;
  triggerConnectOneDrive(): void;
  triggerConnectDropbox(): void;
}

export class PageState {
  paletteOpen = $state(false);
  shortcutsOpen = $state(false);
  preferencesOpen = $state(false);
  preferencesTab = $state<PreferencesTab>('general');
  saveScopeOpen = $state(false);
  tagManagerOpen = $state(false);
  aboutOpen = $state(false);
  updateDialogOpen = $state(false);
  welcomeOpen = $state(false);
  feedbackOpen = $state(false);
  /** The sidebar's container, for the keyboard's focus moves. */
  sidebarElement = $state<HTMLElement | null>(null);
  /** The mounted sidebar's flows; none while the sidebar is not shown. */
  sidebarActions = $state<SidebarActions | null>(null);
}

export const pageState = new PageState();

/**
 * Says so when a part of the window that an action opens is not built into
 * this version yet, so that the action never does nothing silently.
 */
export function notAvailableYet(what: string): void {
  toasts.info(`${what} is not available yet`);
}
