// The page's panes: single or split view, which pane is active, the divider
// between the two, each pane's active tab, and the preview pane beside a
// single pane.

import type { PaneStateSnapshot } from '$lib/bridge';
import { invoke } from '$lib/bridge';

import { clampPreviewWidth, PREVIEW_WIDTH_DEFAULT } from '$lib/preview/previewWidth';
import type { PaneId } from './tabTypes';

export const DIVIDER_MIN = 20;
export const DIVIDER_MAX = 80;
export const DIVIDER_DEFAULT = 50;

export const clampDivider = (percent: number) => Math.max(DIVIDER_MIN, Math.min(DIVIDER_MAX, percent));

/** Called with (new active pane, previous active pane). */
export type PaneChangeListener = (next: PaneId, previous: PaneId) => void;

const other = (pane: PaneId): PaneId => (pane === 'left' ? 'right' : 'left');

export class PaneStore {
  splitEnabled = $state(false);
  activePaneId = $state<PaneId>('left');
  readonly inactivePaneId = $derived(other(this.activePaneId));
  dividerPosition = $state(DIVIDER_DEFAULT);
  activeTabIds = $state<Record<PaneId, string | null>>({ left: null, right: null });
  previewPaneVisible = $state(false);
  previewPaneWidth = $state(PREVIEW_WIDTH_DEFAULT);

  readonly #listeners: PaneChangeListener[] = [];

  enterSplitMode(leftTabId: string, rightTabId: string): void {
    this.previewPaneVisible = false;
    this.splitEnabled = true;
    this.activePaneId = 'left';
    this.dividerPosition = DIVIDER_DEFAULT;
    this.activeTabIds = { left: leftTabId, right: rightTabId };
  }

  /** Keeps the active pane's tab as the single pane's; moving and deleting tabs is the caller's. */
  exitSplitMode(): void {
    this.activeTabIds = { left: this.activeTabIds[this.activePaneId], right: null };
    this.splitEnabled = false;
    this.activePaneId = 'left';
  }

  setActivePaneId(pane: PaneId): void {
    if (!this.splitEnabled || pane === this.activePaneId) return;
    this.#change(pane);
  }

  toggleActivePane(): void {
    if (this.splitEnabled) this.#change(this.inactivePaneId);
  }

  #change(pane: PaneId) {
    const previous = this.activePaneId;
    this.activePaneId = pane;
    for (const listener of [...this.#listeners]) {
      try {
        listener(pane, previous);
      } catch (error) {
        console.error('Pane change callback error:', error);
      }
    }
  }

  setDividerPosition(percent: number): void {
    this.dividerPosition = clampDivider(percent);
  }

  setActiveTabIdForPane(pane: PaneId, tabId: string | null): void {
    this.activeTabIds = { ...this.activeTabIds, [pane]: tabId };
  }

  getActiveTabIdForPane(pane: PaneId): string | null {
    return this.activeTabIds[pane];
  }

  getCurrentActiveTabId(): string | null {
    return this.activeTabIds[this.activePaneId];
  }

  getInactiveActiveTabId(): string | null {
    return this.activeTabIds[this.inactivePaneId];
  }

  showPreviewPane(): void {
    if (this.splitEnabled) this.exitSplitMode();
    this.previewPaneVisible = true;
  }

  hidePreviewPane(): void {
    this.previewPaneVisible = false;
  }

  togglePreviewPane(): void {
    if (this.previewPaneVisible) this.hidePreviewPane();
    else this.showPreviewPane();
  }

  setPreviewPaneWidth(px: number): void {
    this.previewPaneWidth = clampPreviewWidth(px);
  }

  /** Registers a pane-change listener; the returned function removes it. */
  onActivePaneChange(listener: PaneChangeListener): () => void {
    this.#listeners.push(listener);
    return () => {
      const index = this.#listeners.indexOf(listener);
      if (index >= 0) this.#listeners.splice(index, 1);
    };
  }

  snapshot(): PaneStateSnapshot {
    return { split_enabled: this.splitEnabled, active_pane: this.activePaneId, divider_position: this.dividerPosition };
  }

  async save(): Promise<void> {
    try {
      await invoke('save_pane_state', { paneState: this.snapshot() });
    } catch (failure) {
      console.error('Failed to save pane state:', failure);
    }
  }

  /** Takes the stored split, active pane and divider; false when nothing could be read. */
  async load(): Promise<boolean> {
    try {
      const stored = await invoke('load_pane_state');
      if (!stored) return false;
      this.splitEnabled = stored.split_enabled;
      this.activePaneId = stored.split_enabled ? stored.active_pane : 'left';
      this.dividerPosition = clampDivider(stored.divider_position);
      return true;
    } catch (failure) {
      console.error('Failed to load pane state:', failure);
      return false;
    }
  }

  reset(): void {
    this.splitEnabled = false;
    this.activePaneId = 'left';
    this.dividerPosition = DIVIDER_DEFAULT;
    this.activeTabIds = { left: null, right: null };
  }
}

export const paneStore = new PaneStore();
