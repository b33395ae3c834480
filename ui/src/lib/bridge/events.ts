// The typed map of the events the native side sends: name → payload. `listen`
// checks both at compile time. Add an event here when its emitter lands.

import type { ColorLabelChange } from './records/catalogue';
import type {
  CompactionResult,
  MigrationComplete,
  MigrationError,
  MigrationProgress,
  MigrationStart,
  SourceRemovalResult,
} from './records/maintenance';
import type { OperationProgress } from './records/operations';
import type { CloudSearchError, CloudSearchResults } from './records/search';
import type {
  DefaultSort,
  DefaultStartup,
  DefaultView,
  FontSize,
  GlobalHotkey,
  KeybindingMap,
  RowDensity,
  SettingChanged,
  ThemeSettings,
  UpdateInstallProgress,
} from './records/settings';
import type { FileChangeBatch, IndexingComplete, IndexingProgress, Source, SourceCounts } from './sources';

/** Menu and tray items: events without a payload. */
type MenuEvent = null;

export interface Events {
  // Preferences
  'setting-changed': SettingChanged;
  'default-startup-changed': DefaultStartup;
  'sync-interval-changed': number;
  'keybindings-changed': KeybindingMap;
  'global-hotkey-changed': GlobalHotkey;
  'default-source-view-changed': DefaultView;
  'row-density-changed': RowDensity;
  'index-hidden-files-changed': boolean;
  'preview-pane-visible-changed': boolean;
  'default-sort-changed': DefaultSort;
  'font-size-changed': FontSize;
  'theme-settings-changed': ThemeSettings;

  // Catalogue maintenance
  'migration-start': MigrationStart;
  'migration-progress': MigrationProgress;
  'migration-complete': MigrationComplete;
  'migration-error': MigrationError;
  'compaction-result': CompactionResult;
  'source-removal-result': SourceRemovalResult;
  'source-removed': { id: number };

  // Indexing, sources, labels and file operations
  'indexing-progress': IndexingProgress;
  'indexing-complete': IndexingComplete;
  'source-counts-changed': SourceCounts;
  'file-changes': FileChangeBatch;
  'source-watch-limit': { sourceId: number; unwatchedFolders: number; limit: number | null };
  'color-labels-changed': { changeType: ColorLabelChange };
  'file-operation-progress': OperationProgress;
  'local-files-changed': { source_id: number };
  'cloud-files-changed': { account_id: string };
  'cloud-sync-completed': { sourceId: number; filesAdded: number; filesUpdated: number; filesDeleted: number };
  'source-added': Source;
  'cloud-sync-started': { sourceId: number };
  'cloud-sync-progress': { sourceId: number; filesProcessed: number };
  'cloud-sync-error': { sourceId: number; error: string };
  'cloud-sync-cancelled': { sourceId: number };

  // A content search's cloud results, after the local ones ("content_search" names the providers)
  'cloud-search-results': CloudSearchResults;
  'cloud-search-error': CloudSearchError;
  'cloud-search-complete': { search_id: number };

  // Menus, the menu-bar icon and the window
  'open-preferences': MenuEvent;
  'open-about': MenuEvent;
  'open-help': MenuEvent;
  'open-whats-new': MenuEvent;
  'open-walkthrough': MenuEvent;
  'open-welcome': MenuEvent;
  'toggle-preview-pane': MenuEvent;
  'trigger-sync': MenuEvent;
  'edit-cut': MenuEvent;
  'edit-copy': MenuEvent;
  'edit-paste': MenuEvent;
  'edit-select-all': MenuEvent;
  'edit-undo': MenuEvent;
  'quillmoor://close-requested': MenuEvent;
  /** The mouse's back or forward button, at a point of the page. */
  'quillmoor://mouse-navigation': { direction: 'back' | 'forward'; x: number; y: number };
  /** Files of another program dragged over the window; positions in the window's logical pixels. */
  'quillmoor://drag-enter': { paths: string[]; position: WindowPoint };
  'quillmoor://drag-over': { position: WindowPoint };
  'quillmoor://drag-drop': { paths: string[]; position: WindowPoint };
  'quillmoor://drag-leave': null;
  'update-install-progress': UpdateInstallProgress;
}

/** A point of the window, menu bar included. */
export interface WindowPoint {
  x: number;
  y: number;
}

export type EventName = keyof Events;
