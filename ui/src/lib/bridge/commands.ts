// The typed map of every command the native side answers: name → arguments
// and result. `invoke` checks both at compile time. Add a command here when
// its native registration lands; nowhere else names command strings.

import type {
  BatchRenameResult,
  CreateFolderResult,
  CrossSourceCheck,
  DeleteNetworkFolderResult,
  Destination,
  OperationResult,
  RenameFileResult,
  RenameFolderResult,
  ResolutionMap,
} from './records/operations';
import type {
  ColorKey,
  ColorLabel,
  ColorLabelWithCount,
  ExtractArchiveResult,
  FileIdByPath,
  FilterCriteria,
  FolderContents,
  FolderSizes,
  IndexedFile,
  QueryValidity,
  RenameTagResult,
  Scope,
  SortColumn,
  SortDirection,
  Tag,
  TagFilterMode,
  TagWithCount,
  ViewMode,
} from './records/catalogue';
import type {
  CompactionEstimate,
  DefaultSort,
  DefaultStartup,
  DefaultView,
  FontSize,
  GlobalHotkey,
  KeybindingMap,
  PaneStateSnapshot,
  RowDensity,
  StartupType,
  TabSnapshot,
  ThemeMode,
  ThemeSettings,
  UpdateCheckResult,
  Channel,
  WalkthroughStatus,
} from './records/settings';
import type {
  BundleContents,
  BundleInfo,
  DocumentPreview,
  EnrichedDocumentPreview,
  FileIdentity,
  PresentationPreview,
  ShareResolveResult,
  SpreadsheetPreview,
  TextPreview,
} from './records/previews';
import type { OpenFileOutcome, StartupSyncResult } from './records/access';
import type { ConnectionTestResult, ProtocolDescriptor } from './records/network';
import type { ContentSearchResponse, ContentSortOrder, SearchHealth } from './records/search';
import type {
  AddSourceResult,
  BatchSyncResult,
  FileChangeInput,
  FileChangeType,
  Source,
  UnknownSource,
} from './sources';

/** A command without arguments: it receives an empty object. */
type NoArgs = Record<string, never>;
type Command<A, R> = { args: A; result: R };
type Getter<R> = Command<NoArgs, R>;
type Setter<A> = Command<A, null>;

/** A cancellable catalogue read names its group and generation. */
interface ReadTag {
  cancelGroup?: string;
  cancelGen?: number;
}
interface Sort {
  sortBy?: SortColumn;
  sortDir?: SortDirection;
}
interface Filtered extends ReadTag {
  filters: FilterCriteria;
  showHidden?: boolean;
}

type FileIds = { fileIds: number[] };
interface FolderTransfer {
  sourceId: number;
  folderPath: string;
  destination: Destination;
  isCloud: boolean;
  cloudFolderId: string | null;
  conflictResolutions: ResolutionMap;
}

interface ApplicationCommands {
  share_available: Getter<boolean>;
  validate_search_query: Command<{ query: string }, QueryValidity>;
  get_file_ids_by_paths_cmd: Command<{ paths: string[] }, FileIdByPath[]>;

  // Listings and read cancellation
  get_folder_contents: Command<
    {
      sourceId: number;
      folderPath: string;
      showHidden?: boolean;
      filters?: FilterCriteria;
      firstFiles?: number;
    } & Sort &
      ReadTag,
    FolderContents
  >;
  get_files: Command<
    { sourceId: number; limit: number; offset: number; showHidden?: boolean } & Sort & ReadTag,
    IndexedFile[]
  >;
  get_file_count: Command<{ sourceId: number; showHidden?: boolean } & ReadTag, number>;
  get_folder_sizes: Command<{ sourceId: number; folderPaths: string[] } & ReadTag, FolderSizes>;
  get_extensions: Getter<string[]>;
  cancel_reads: Command<{ group: string; belowGen: number }, null>;

  // Changes a folder watch reported, handed back to the catalogue
  batch_sync_file_changes: Command<{ sourceId: number; changes: FileChangeInput[] }, BatchSyncResult>;
  sync_file_change: Setter<{ sourceId: number; filePath: string; changeType: FileChangeType | 'created' }>;

  // Archives: members (indexed on first look) and unpacking beside the archive
  get_archive_contents: Command<{ archiveId: number }, IndexedFile[]>;
  extract_archive: Command<{ archiveId: number }, ExtractArchiveResult>;

  // Sources
  check_source_path: Command<{ path: string }, AddSourceResult>;
  is_system_drive_root: Command<{ path: string }, boolean>;
  add_local_source: Command<{ path: string; name?: string; ignorePatterns?: string[] }, AddSourceResult>;
  list_sources: Getter<Source[]>;
  list_unknown_sources: Getter<UnknownSource[]>;
  rename_source: Command<{ id: number; name: string }, Source>;
  source_has_user_metadata: Command<{ id: number }, boolean>;
  cancel_indexing: Command<{ id: number }, true>;
  startup_sync: Getter<StartupSyncResult>;
  refresh_source: Command<{ id: number }, Source>;
  force_full_resync: Command<{ id: number }, Source>;
  update_source_ignore_patterns: Command<{ id: number; patterns: string[] }, Source>;
  remove_source: Setter<{ id: number }>;

  // Content search: local hits in the answer, cloud hits as events
  content_search: Command<
    {
      query: string;
      scopePaths: string[];
      extensions: string[] | null;
      sourceIds: number[] | null;
      maxResults: number;
      sortOrder: ContentSortOrder;
    },
    ContentSearchResponse
  >;
  search_health: Getter<SearchHealth>;
  get_cloud_file_link: Command<{ sourceId: number; remoteId: string; path: string }, string>;

  // Saved scopes and filtered listings
  get_scopes: Getter<Scope[]>;
  create_scope: Command<{ name: string; filters: FilterCriteria; view?: ViewMode }, Scope>;
  update_scope: Command<{ scopeId: number; name?: string; filters?: FilterCriteria; view?: ViewMode }, Scope>;
  delete_scope: Setter<{ scopeId: number }>;
  reorder_scopes: Setter<{ orders: Array<{ scopeId: number; order: number }> }>;
  get_filtered_files: Command<Filtered & Sort & { limit: number; offset: number }, IndexedFile[]>;
  get_filtered_file_count: Command<Filtered, number>;
  get_filtered_counts_by_source: Command<Filtered, Record<string, number>>;

  // Tags
  get_tags: Getter<Tag[]>;
  get_tags_with_counts: Getter<TagWithCount[]>;
  get_file_tags: Command<FileIds, Record<string, Array<Pick<Tag, 'id' | 'name'>>>>;
  get_tag_filter_mode: Getter<TagFilterMode>;
  set_tag_filter_mode: Setter<{ mode: TagFilterMode }>;
  create_tag: Command<{ name: string }, Tag>;
  rename_tag: Command<{ tagId: number; newName: string }, RenameTagResult>;
  delete_tag: Setter<{ tagId: number }>;
  apply_tags: Setter<FileIds & { tagIds: number[] }>;
  remove_tags: Setter<FileIds & { tagIds: number[] }>;

  // Colour labels
  get_color_labels: Getter<ColorLabel[]>;
  get_color_labels_with_counts: Getter<ColorLabelWithCount[]>;
  get_file_color_labels: Command<FileIds, Record<string, Pick<ColorLabel, 'id' | 'name' | 'colorKey'>>>;
  get_color_label_file_count: Command<{ labelId: number }, number>;
  create_color_label: Command<{ name: string; colorKey: ColorKey }, ColorLabel>;
  rename_color_label: Command<{ labelId: number; newName: string }, { label: ColorLabel }>;
  recolor_color_label: Command<{ labelId: number; colorKey: ColorKey }, ColorLabel>;
  reorder_color_labels: Command<{ orderedIds: number[] }, ColorLabel[]>;
  delete_color_label: Setter<{ labelId: number }>;
  set_file_color_label: Setter<FileIds & { labelId: number }>;
  clear_file_color_label: Setter<FileIds>;

  // Preferences
  get_first_run_completed: Getter<boolean>;
  set_first_run_completed: Setter<NoArgs>;
  get_walkthrough_status: Getter<WalkthroughStatus>;
  set_walkthrough_status: Setter<{ status: WalkthroughStatus }>;
  get_last_seen_release_notes: Getter<string | null>;
  set_last_seen_release_notes: Setter<{ version: string }>;
  get_show_hidden: Getter<boolean>;
  set_show_hidden: Setter<{ show: boolean }>;
  get_index_hidden_files: Getter<boolean>;
  set_index_hidden_files: Setter<{ value: boolean }>;
  get_allow_system_drive_sources: Getter<boolean>;
  set_allow_system_drive_sources: Setter<{ allow: boolean }>;
  get_default_startup: Getter<DefaultStartup>;
  set_default_startup: Setter<{ startupType: StartupType; id: number | null }>;
  clear_default_startup: Setter<NoArgs>;
  get_sync_interval: Getter<number>;
  set_sync_interval: Setter<{ minutes: number }>;
  get_keybindings: Getter<KeybindingMap>;
  set_keybindings: Setter<{ keybindings: KeybindingMap }>;
  reset_keybindings: Setter<NoArgs>;
  get_global_hotkey: Getter<GlobalHotkey>;
  set_global_hotkey: Setter<{ hotkey: GlobalHotkey }>;
  reset_global_hotkey: Getter<GlobalHotkey>;
  global_hotkey_available: Getter<boolean>;
  get_default_source_view: Getter<DefaultView>;
  set_default_source_view: Setter<{ view: DefaultView }>;
  get_row_density: Getter<RowDensity>;
  set_row_density: Setter<{ density: RowDensity }>;
  get_font_size: Getter<FontSize>;
  set_font_size: Setter<{ value: FontSize }>;
  get_theme_settings: Getter<ThemeSettings>;
  set_theme_mode: Setter<{ mode: ThemeMode }>;
  set_theme_light: Setter<{ themeId: string }>;
  set_theme_dark: Setter<{ themeId: string }>;
  set_theme_manual: Setter<{ themeId: string }>;
  // The MCP server switch.
  get_mcp_server_enabled: Getter<boolean>;
  set_mcp_server_enabled: Setter<{ value: boolean }>;
  get_sidebar_width: Getter<number>;
  set_sidebar_width: Setter<{ width: number }>;
  get_preview_pane_visible: Getter<boolean>;
  set_preview_pane_visible: Setter<{ visible: boolean }>;
  get_preview_pane_width: Getter<number>;
  set_preview_pane_width: Setter<{ width: number }>;
  get_grid_thumbnail_size: Getter<number>;
  set_grid_thumbnail_size: Setter<{ size: number }>;
  get_default_sort: Getter<DefaultSort>;
  set_default_sort: Setter<DefaultSort>;
  load_tab_session: Getter<TabSnapshot[]>;
  save_tab_session: Setter<{ tabs: TabSnapshot[] }>;
  load_pane_state: Getter<PaneStateSnapshot>;
  save_pane_state: Setter<{ paneState: PaneStateSnapshot }>;

  // Cloud synchronisation and file access. The page calls them and shows the
  // native side's answer until their registration lands.
  sync_source: Setter<{ id: number }>;
  cancel_sync: Command<{ id: number }, boolean>;
  connect_onedrive: Getter<Source>;
  connect_dropbox: Getter<Source>;
  cancel_oauth: Getter<boolean>;
  reauthenticate_source: Setter<{ id: number }>;
  list_network_protocols: Getter<ProtocolDescriptor[]>;
  test_network_connection: Command<
    { protocol: string; config: Record<string, unknown>; secrets: Record<string, unknown> },
    ConnectionTestResult
  >;
  add_network_source: Command<
    { protocol: string; config: Record<string, unknown>; secrets: Record<string, unknown>; name?: string },
    AddSourceResult
  >;

  // Renaming in place
  rename_file: Command<{ fileId: number; newName: string }, RenameFileResult>;
  rename_folder: Command<
    { sourceId: number; folderPath: string; newName: string; cloudFolderId: string | null },
    RenameFolderResult
  >;

  // Changing files: copies, moves, deletions, new folders, imports and batch renames
  copy_files_to: Command<
    FileIds & { destination: Destination; conflictResolutions: ResolutionMap; crossSourceConfirmed?: boolean },
    OperationResult
  >;
  move_files_to: Command<
    FileIds & { destination: Destination; conflictResolutions: ResolutionMap; crossSourceConfirmed?: boolean },
    OperationResult
  >;
  move_files: Command<
    FileIds & { destinationPath: string; conflictResolutions: ResolutionMap; crossSourceConfirmed: boolean },
    OperationResult
  >;
  check_cross_source: Command<FileIds & { destinationPath: string }, CrossSourceCheck>;
  copy_folder_to: Command<FolderTransfer, OperationResult>;
  move_folder_to: Command<FolderTransfer, OperationResult>;
  /** The folder copies earlier runs left incomplete; each is given once. */
  take_unfinished_folder_copies: Getter<{ from: string; to: string }[]>;
  delete_files: Command<FileIds, OperationResult>;
  delete_folders: Command<{ folderPaths: string[] }, OperationResult>;
  create_folder: Command<{ parentPath: string; folderName: string }, CreateFolderResult>;
  copy_external_files: Command<{ sourcePaths: string[]; destinationPath: string }, OperationResult>;
  batch_rename: Command<{ renames: Array<{ fileId: number; newName: string }> }, BatchRenameResult>;
  undo_batch_rename: Command<{ undoId: string }, BatchRenameResult>;
  get_rename_presets: Getter<string>;
  save_rename_presets: Setter<{ presets: string }>;
  // Drives and shares: the page calls them and shows the native side's answer
  // until the remote transfers land.
  delete_network_folder: Command<{ sourceId: number; folderPath: string }, DeleteNetworkFolderResult>;
  delete_cloud_folders: Command<
    { sourceId: number; folders: Array<{ folderId: string; folderPath: string }> },
    OperationResult
  >;
  create_network_folder: Command<{ sourceId: number; parentPath: string; folderName: string }, CreateFolderResult>;
  create_cloud_folder: Command<
    { sourceId: number; parentFolderId: string; parentPath: string; folderName: string },
    CreateFolderResult
  >;
  import_external_files_to_network: Command<
    { sourceId: number; folderPath: string; sourcePaths: string[] },
    OperationResult
  >;
  upload_external_files: Command<
    { sourcePaths: string[]; provider: string; accountId: string; folderId: string; folderPath: string },
    OperationResult
  >;

  // Catalogue maintenance
  get_compaction_estimate: Getter<CompactionEstimate>;
  compact_database: Setter<NoArgs>;

  // Opening files, bundles and previews
  open_file: Command<FileIdentity, OpenFileOutcome>;
  resolve_share_path: Command<FileIdentity, ShareResolveResult>;
  reveal_in_file_manager: Setter<{ path: string }>;
  get_bundle_info: Command<{ bundlePath: string }, BundleInfo>;
  browse_bundle_contents: Command<{ bundlePath: string; subPath?: string | null }, BundleContents>;
  read_text_file_preview: Command<{ path: string; maxBytes?: number | null }, TextPreview>;
  download_cloud_file_for_preview: Command<
    { sourceId: number; remoteId: string; fileName: string; size: number; modifiedAt: number },
    string
  >;
  cleanup_preview_temp_files: Command<{ paths: string[] }, number>;
  generate_shell_thumbnail: Command<{ path: string; maxSize: number }, { thumbnailPath: string }>;
  extract_document_text: Command<{ path: string; maxBytes?: number | null }, DocumentPreview>;
  extract_enriched_document_text: Command<{ path: string; maxBytes?: number | null }, EnrichedDocumentPreview>;
  extract_presentation_text: Command<{ path: string; maxSlides?: number | null }, PresentationPreview>;
  extract_spreadsheet_preview: Command<
    { path: string; maxRows?: number | null; maxCols?: number | null },
    SpreadsheetPreview
  >;

  // The updater: a check that never fails for network reasons, and an install
  // that answers only when it did not restart the application.
  check_for_updates: Getter<UpdateCheckResult>;
  install_update: Getter<null>;
  /** A system drag of local files out of the window; its end reaches the channel. */
  start_native_drag: Command<{ paths: string[]; icon: string; onEvent: Channel }, null>;
}

/**
 * Plugin commands the capability of the window grants and the native side
 * answers. Launch at login is asked only where the platform offers it.
 */
interface PluginCommands {
  'plugin:app|version': Getter<string>;
  'plugin:app|name': Getter<string>;
  'plugin:window|is_visible': Getter<boolean>;
  'plugin:window|is_focused': Getter<boolean>;
  'plugin:window|inner_size': Getter<{ width: number; height: number }>;
  'plugin:window|scale_factor': Getter<number>;
  'plugin:clipboard-manager|read_text': Getter<string>;
  'plugin:clipboard-manager|write_text': Setter<{ text: string }>;
  'plugin:opener|open_url': Setter<{ url: string }>;
  'plugin:opener|reveal_item_in_dir': Setter<{ path: string }>;
  'plugin:path|resolve_directory': Command<{ directory: 'document' | 'desktop' | 'download' }, string>;
  'plugin:dialog|open': Command<
    { title?: string; directory?: boolean; multiple?: boolean; defaultPath?: string },
    string | string[] | null
  >;
  /** The system share sheet; offered only where "share_available" answers true (never on Linux). */
  'plugin:sharesheet|share_file': Setter<{
    url: string;
    title: string;
    mimeType?: string;
    position?: { x: number; y: number; preferredEdge: 'bottom' };
  }>;
  'plugin:dialog|message': Command<{ message: string; title?: string; kind?: 'info' | 'warning' | 'error' }, boolean>;
  'plugin:process|exit': Setter<{ code?: number }>;
  'plugin:autostart|is_enabled': Getter<boolean>;
  'plugin:autostart|enable': Setter<NoArgs>;
  'plugin:autostart|disable': Setter<NoArgs>;
}

export interface Commands extends ApplicationCommands, PluginCommands {}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C]['args'];
export type ResultOf<C extends CommandName> = Commands[C]['result'];

/** The argument list of `invoke`: optional exactly when every argument is. */
export type InvokeArgs<C extends CommandName> = {} extends ArgsOf<C> ? [args?: ArgsOf<C>] : [args: ArgsOf<C>];
