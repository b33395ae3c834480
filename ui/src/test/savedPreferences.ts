// The answers of the settings commands for a stored set of preferences, for
// tests that start the interface's preferences.

import type { CommandName } from '$lib/bridge';

export const SAVED_PREFERENCES: Partial<Record<CommandName, unknown>> = {
  get_first_run_completed: true,
  get_walkthrough_status: 'completed',
  get_show_hidden: false,
  get_default_startup: { type: '', id: null },
  get_sync_interval: 10,
  get_keybindings: {},
  get_global_hotkey: { key: ' ', modifiers: ['ctrl', 'meta'] },
  get_default_source_view: 'folder',
  get_row_density: 'spacious',
  get_font_size: 'large',
  get_sidebar_width: 256,
  get_index_hidden_files: false,
  get_mcp_server_enabled: false,
  get_allow_system_drive_sources: false,
  get_preview_pane_visible: false,
  get_preview_pane_width: 350,
  get_default_sort: { column: 'name', direction: 'asc' },
  get_theme_settings: {
    mode: 'manual',
    lightTheme: 'catppuccin-latte',
    darkTheme: 'catppuccin-mocha',
    manualTheme: 'gruvbox-light',
  },
};
