// Records of the preferences as the settings commands read and write them.

export type FontSize = 'small' | 'medium' | 'large' | 'xlarge';
export type RowDensity = 'compact' | 'comfortable' | 'spacious';
export type ThemeMode = 'manual' | 'follow-os';
export type DefaultView = 'folder' | 'column' | 'grid' | 'flat';
export type StartupType = '' | 'source' | 'scope';
export type DefaultSortColumn = 'name' | 'size' | 'modified_at';
export type WalkthroughStatus = 'not_started' | 'skipped' | 'completed';

export interface ThemeSettings {
  mode: ThemeMode;
  lightTheme: string;
  darkTheme: string;
  manualTheme: string;
}

export interface DefaultStartup {
  type: StartupType;
  id: number | null;
}

export interface DefaultSort {
  column: DefaultSortColumn;
  direction: 'asc' | 'desc';
}

export type Modifier = 'shift' | 'ctrl' | 'alt' | 'meta' | 'cmdOrCtrl';

/** A key binding as stored: the key value and its modifiers. */
export interface KeyCombo {
  key: string;
  modifiers?: Modifier[];
}

/** Action id → the user's own binding. */
export type KeybindingMap = Record<string, KeyCombo>;

/** The system-wide show-window hotkey. */
export interface GlobalHotkey {
  key: string;
  modifiers: string[];
}

/** "setting-changed": the two switches that share one event. */
export interface SettingChanged {
  key: 'show_hidden' | 'allow_system_drive_sources';
  value: boolean;
}

export interface CompactionEstimate {
  reclaimableBytes: number;
  liveBytes: number;
  availableBytes: number;
  neededBytes: number;
  fits: boolean;
}

/** One saved tab (snake_case keys, as stored). */
export interface TabSnapshot {
  id: string;
  position: number;
  location_type: 'source' | 'scope';
  location_id: number;
  folder_path?: string | null;
  view_mode: string;
  sort_column: string;
  sort_direction: string;
  filter_criteria?: string | null;
  navigation_path?: string | null;
  is_active: boolean;
  pane_id?: string | null;
  column_path?: string | null;
  column_selections?: string | null;
  column_focus_index?: number | null;
}

export interface PaneStateSnapshot {
  split_enabled: boolean;
  active_pane: 'left' | 'right';
  divider_position: number;
}

/** A newer version the updater found; notes and date are "" when the release has none. */
export interface UpdateInfo {
  version: string;
  notes: string;
  pubDate: string;
}

/** The payload of "update-install-progress". */
export interface UpdateInstallProgress {
  progress: number;
  contentLength: number | null;
  downloaded: number;
  phase: 'downloading' | 'installing' | 'complete' | 'error';
}

/** A callback channel: the private event the native side answers a command's stream on. */
export interface Channel {
  event: string;
}

export interface UpdateCheckResult {
  currentVersion: string;
  minorUpdate: UpdateInfo | null;
  /** False in a build with no update service: nothing was asked. */
  updateService?: boolean;
}
