// Every preference mirrored in one store. The loader fills them once at
// start; each setter writes through the native side and only then updates
// its store, so a store never shows a value the native side refused. The
// settings listener group keeps them in step with changes made elsewhere.

import {
  createListenerGroup,
  invoke,
  launchAtLoginAvailable,
  type DefaultSortColumn,
  type DefaultView,
  type GlobalHotkey,
  type KeybindingMap,
  type RowDensity,
  type FontSize,
  type StartupType,
} from '$lib/bridge';
import { fontSizePx } from '$lib/appearance/fontSize';

import { currentSortColumn, currentSortDirection } from './listingSort.svelte';
import { clampPreviewWidth, PREVIEW_WIDTH_DEFAULT } from '$lib/preview/previewWidth';
import { Computed, Value } from './value.svelte';
import { loadWalkthroughStatus } from '$lib/walkthrough/walkthrough.svelte';

export const SIDEBAR_WIDTH_MIN = 200;
export const SIDEBAR_WIDTH_MAX = 400;
const clampSidebarWidth = (w: number) => Math.max(SIDEBAR_WIDTH_MIN, Math.min(SIDEBAR_WIDTH_MAX, w));

/** Keeps only key and modifiers of each entry, and drops entries without a key. */
export function reduceKeybindings(map: KeybindingMap | null | undefined): KeybindingMap {
  const out: KeybindingMap = {};
  for (const [action, combo] of Object.entries(map ?? {})) {
    if (!combo?.key) continue;
    out[action] = combo.modifiers ? { key: combo.key, modifiers: [...combo.modifiers] } : { key: combo.key };
  }
  return out;
}

/** Whether a setter passes its failure on to the caller after logging it. */
type OnFailure = 'rethrow' | 'log';

async function writeThrough(send: () => Promise<unknown>, logText: string, onFailure: OnFailure, apply: () => void) {
  try {
    await send();
  } catch (failure) {
    console.error(logText, failure);
    if (onFailure === 'rethrow') throw failure;
    return;
  }
  apply();
}

export class Settings {
  readonly firstRunCompleted = new Value<boolean | null>(null);
  readonly showHidden = new Value(false);
  readonly defaultStartupType = new Value<StartupType>('');
  readonly defaultStartupId = new Value<number | null>(null);
  readonly syncInterval = new Value(10);
  readonly customKeybindings = new Value<KeybindingMap>({});
  readonly globalHotkey = new Value<GlobalHotkey | null>(null);
  /** Whether this session can grab the hotkey at all; null until asked. */
  readonly globalHotkeyGrabbable = new Value<boolean | null>(null);
  readonly startAtLogin = new Value(false);
  readonly defaultSourceView = new Value<DefaultView>('folder');
  readonly rowDensity = new Value<RowDensity>('comfortable');
  readonly fontSize = new Value<FontSize>('medium');
  readonly fontScale = new Computed(() => fontSizePx(this.fontSize.current) / 16);
  readonly sidebarWidth = new Value(256);
  readonly indexHiddenFiles = new Value(false);
  readonly mcpServerEnabled = new Value(false);
  readonly allowSystemDriveSources = new Value(false);
  readonly savedPreviewPaneVisible = new Value(false);
  readonly savedPreviewPaneWidth = new Value(PREVIEW_WIDTH_DEFAULT);
  readonly defaultSortColumn = new Value<DefaultSortColumn>('name');
  readonly defaultSortDirection = new Value<'asc' | 'desc'>('asc');

  /** Whether the start-up location is this source, or this scope. */
  readonly isDefaultStartup = {
    isSource: (id: number) => this.defaultStartupType.current === 'source' && this.defaultStartupId.current === id,
    isScope: (id: number) => this.defaultStartupType.current === 'scope' && this.defaultStartupId.current === id,
  };

  /** One pass, each command awaited before the next; see the two steps that fail softly. */
  async load(): Promise<void> {
    try {
      await this.#loadInOrder();
    } catch (failure) {
      console.error('Failed to load settings:', failure);
      // The main layout rather than the first-run welcome.
      this.firstRunCompleted.current = true;
      return;
    }
    await this.#loadDefaultSort();
  }

  async #loadInOrder(): Promise<void> {
    this.firstRunCompleted.current = await invoke('get_first_run_completed');
    await loadWalkthroughStatus();
    this.showHidden.current = await invoke('get_show_hidden');
    const startup = await invoke('get_default_startup');
    this.defaultStartupType.current = startup.type;
    this.defaultStartupId.current = startup.id;
    this.syncInterval.current = await invoke('get_sync_interval');
    this.customKeybindings.current = reduceKeybindings(await invoke('get_keybindings'));
    this.globalHotkey.current = await invoke('get_global_hotkey');
    await this.#loadStartAtLogin();
    this.defaultSourceView.current = await invoke('get_default_source_view');
    this.rowDensity.current = await invoke('get_row_density');
    this.fontSize.current = await invoke('get_font_size');
    this.sidebarWidth.current = clampSidebarWidth(await invoke('get_sidebar_width'));
    this.indexHiddenFiles.current = await invoke('get_index_hidden_files');
    this.mcpServerEnabled.current = await invoke('get_mcp_server_enabled');
    this.allowSystemDriveSources.current = await invoke('get_allow_system_drive_sources');
    this.savedPreviewPaneVisible.current = await invoke('get_preview_pane_visible');
    this.savedPreviewPaneWidth.current = clampPreviewWidth(await invoke('get_preview_pane_width'));
  }

  async #loadStartAtLogin(): Promise<void> {
    if (!launchAtLoginAvailable()) return;
    try {
      this.startAtLogin.current = await invoke('plugin:autostart|is_enabled');
    } catch (failure) {
      console.debug('Autostart not available:', failure);
    }
  }

  async #loadDefaultSort(): Promise<void> {
    try {
      const sort = await invoke('get_default_sort');
      this.defaultSortColumn.current = currentSortColumn.current = sort.column;
      this.defaultSortDirection.current = currentSortDirection.current = sort.direction;
    } catch (failure) {
      console.error('Failed to load default sort:', failure);
    }
  }

  // Setters, in the order of the preferences table.

  async markFirstRunCompleted(): Promise<void> {
    try {
      await invoke('set_first_run_completed');
    } catch (failure) {
      console.error('Failed to mark first run completed:', failure);
      throw failure;
    } finally {
      this.firstRunCompleted.current = true;
    }
  }

  setShowHidden(show: boolean) {
    return writeThrough(
      () => invoke('set_show_hidden', { show }),
      'Failed to set show_hidden:',
      'log',
      () => {
        this.showHidden.current = show;
      },
    );
  }

  setDefaultStartup(startupType: StartupType, id: number | null) {
    const send = () => invoke('set_default_startup', { startupType, id });
    return writeThrough(send, 'Failed to set default startup:', 'log', () => this.#startup(startupType, id));
  }

  clearDefaultStartup() {
    const send = () => invoke('clear_default_startup');
    return writeThrough(send, 'Failed to clear default startup:', 'log', () => this.#startup('', null));
  }

  #startup(type: StartupType, id: number | null) {
    this.defaultStartupType.current = type;
    this.defaultStartupId.current = id;
  }

  setSyncInterval(minutes: number) {
    const send = () => invoke('set_sync_interval', { minutes });
    return writeThrough(send, 'Failed to set sync interval:', 'rethrow', () => {
      this.syncInterval.current = minutes;
    });
  }

  setCustomKeybindings(map: KeybindingMap) {
    const keybindings = reduceKeybindings(map);
    const send = () => invoke('set_keybindings', { keybindings });
    return writeThrough(send, 'Failed to set keybindings:', 'rethrow', () => {
      this.customKeybindings.current = keybindings;
    });
  }

  resetKeybindings() {
    return writeThrough(
      () => invoke('reset_keybindings'),
      'Failed to reset keybindings:',
      'rethrow',
      () => {
        this.customKeybindings.current = {};
      },
    );
  }

  setGlobalHotkey(hotkey: GlobalHotkey) {
    const send = () => invoke('set_global_hotkey', { hotkey });
    return writeThrough(send, 'Failed to set global hotkey:', 'rethrow', () => {
      this.globalHotkey.current = hotkey;
    });
  }

  /** Stores and returns the hotkey the native side restored. */
  async resetGlobalHotkey(): Promise<GlobalHotkey> {
    let restored: GlobalHotkey | undefined;
    const send = async () => (restored = await invoke('reset_global_hotkey'));
    await writeThrough(send, 'Failed to reset global hotkey:', 'rethrow', () => {
      this.globalHotkey.current = restored!;
    });
    return restored!;
  }

  /** Asks once whether the session has a display to grab global keys on; a failure counts as yes. */
  async loadGlobalHotkeyGrabbable(): Promise<void> {
    if (this.globalHotkeyGrabbable.current !== null) return;
    try {
      this.globalHotkeyGrabbable.current = await invoke('global_hotkey_available');
    } catch (failure) {
      console.error('Failed to check global hotkey support:', failure);
    }
  }

  async setStartAtLogin(enabled: boolean): Promise<void> {
    if (!launchAtLoginAvailable()) return;
    const send = () => invoke(enabled ? 'plugin:autostart|enable' : 'plugin:autostart|disable');
    return writeThrough(send, 'Failed to set start at login:', 'rethrow', () => {
      this.startAtLogin.current = enabled;
    });
  }

  setDefaultSourceView(view: DefaultView) {
    const send = () => invoke('set_default_source_view', { view });
    return writeThrough(send, 'Failed to set default source view:', 'rethrow', () => {
      this.defaultSourceView.current = view;
    });
  }

  setRowDensity(density: RowDensity) {
    const send = () => invoke('set_row_density', { density });
    return writeThrough(send, 'Failed to set row density:', 'rethrow', () => {
      this.rowDensity.current = density;
    });
  }

  setFontSize(value: FontSize) {
    return writeThrough(
      () => invoke('set_font_size', { value }),
      'Failed to set font size:',
      'rethrow',
      () => {
        this.fontSize.current = value;
      },
    );
  }

  /** The width while the sidebar's edge is dragged: shown, not stored. */
  showSidebarWidth(requested: number) {
    this.sidebarWidth.current = clampSidebarWidth(requested);
  }

  setSidebarWidth(requested: number) {
    const width = clampSidebarWidth(requested);
    const send = () => invoke('set_sidebar_width', { width });
    return writeThrough(send, 'Failed to set sidebar width:', 'rethrow', () => {
      this.sidebarWidth.current = width;
    });
  }

  setIndexHiddenFiles(value: boolean) {
    const send = () => invoke('set_index_hidden_files', { value });
    return writeThrough(send, 'Failed to set index hidden files:', 'rethrow', () => {
      this.indexHiddenFiles.current = value;
    });
  }

  setMcpServerEnabled(value: boolean) {
    const send = () => invoke('set_mcp_server_enabled', { value });
    return writeThrough(send, 'Failed to set MCP server enabled:', 'rethrow', () => {
      this.mcpServerEnabled.current = value;
    });
  }

  setAllowSystemDriveSources(allow: boolean) {
    const send = () => invoke('set_allow_system_drive_sources', { allow });
    return writeThrough(send, 'Failed to set allow system drive sources:', 'rethrow', () => {
      this.allowSystemDriveSources.current = allow;
    });
  }

  setSavedPreviewPaneVisible(visible: boolean) {
    const send = () => invoke('set_preview_pane_visible', { visible });
    return writeThrough(send, 'Failed to set preview pane visible:', 'log', () => {
      this.savedPreviewPaneVisible.current = visible;
    });
  }

  setSavedPreviewPaneWidth(requested: number) {
    const width = clampPreviewWidth(requested);
    const send = () => invoke('set_preview_pane_width', { width });
    return writeThrough(send, 'Failed to set preview pane width:', 'log', () => {
      this.savedPreviewPaneWidth.current = width;
    });
  }

  setDefaultSort(column: DefaultSortColumn, direction: 'asc' | 'desc') {
    const send = () => invoke('set_default_sort', { column, direction });
    return writeThrough(send, 'Failed to set default sort:', 'rethrow', () => {
      this.defaultSortColumn.current = column;
      this.defaultSortDirection.current = direction;
    });
  }

  // Database compaction, passed through for the preferences.
  compactionEstimate() {
    return invoke('get_compaction_estimate');
  }
  startCompaction() {
    return invoke('compact_database');
  }

  /** Changes made elsewhere; a setter's own write arrives here a second time. */
  readonly listeners = createListenerGroup({
    'setting-changed': ({ payload }) => {
      if (payload.key === 'show_hidden') this.showHidden.current = payload.value;
    },
    'default-startup-changed': ({ payload }) => this.#startup(payload.type, payload.id),
    'sync-interval-changed': ({ payload }) => (this.syncInterval.current = payload),
    'keybindings-changed': ({ payload }) => (this.customKeybindings.current = reduceKeybindings(payload)),
    'global-hotkey-changed': ({ payload }) => (this.globalHotkey.current = payload),
    'default-source-view-changed': ({ payload }) => (this.defaultSourceView.current = payload),
    'row-density-changed': ({ payload }) => (this.rowDensity.current = payload),
    'index-hidden-files-changed': ({ payload }) => (this.indexHiddenFiles.current = payload),
    'preview-pane-visible-changed': ({ payload }) => (this.savedPreviewPaneVisible.current = payload),
    'default-sort-changed': ({ payload }) => {
      this.defaultSortColumn.current = payload.column;
      this.defaultSortDirection.current = payload.direction;
    },
    'font-size-changed': ({ payload }) => (this.fontSize.current = payload),
  });
}

export const settings = new Settings();
