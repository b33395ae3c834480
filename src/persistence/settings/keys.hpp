/*
 * Gives the texts that identify rows of the settings table as compile-time constants. Each is a
 * view of a string literal, so it stays valid for the whole run and can be passed by value to the
 * functions of settings.cpp that take a key. Those bind the text as it stands, so a changed letter
 * would address another row and leave the stored value unread.
 */
#pragma once

// The keys of the settings table, each named once. Stored catalogues carry
// these texts, so they never change.

#include <string_view>

namespace quillmoor::persistence::settings::keys {

using Key = std::string_view;

inline constexpr Key ALLOW_SYSTEM_DRIVE_SOURCES = "allow_system_drive_sources";
inline constexpr Key DEFAULT_SORT_COLUMN = "default_sort_column";
inline constexpr Key DEFAULT_SORT_DIRECTION = "default_sort_direction";
inline constexpr Key DEFAULT_SOURCE_VIEW = "default_source_view";
inline constexpr Key DEFAULT_STARTUP_ID = "default_startup_id";
inline constexpr Key DEFAULT_STARTUP_TYPE = "default_startup_type";
// This key and the next are separate rows despite their near-equal names: writing or removing one
// leaves the other as it was.
inline constexpr Key FILE_COUNTS_RECOMPUTED_V1 = "file_counts_recomputed_v1";
inline constexpr Key FILE_COUNTS_RECOMPUTE_REVISION = "file_counts_recompute_revision";
inline constexpr Key FIRST_RUN_COMPLETED = "first_run_completed";
inline constexpr Key FONT_SIZE = "font_size";
inline constexpr Key GLOBAL_HOTKEY = "global_hotkey";
inline constexpr Key GRID_THUMBNAIL_SIZE = "grid_thumbnail_size";
inline constexpr Key INDEX_HIDDEN_FILES = "index_hidden_files";
inline constexpr Key KEYBINDINGS = "keybindings";
inline constexpr Key LAST_SEEN_RELEASE_NOTES = "last_seen_release_notes";
inline constexpr Key MCP_SERVER_ENABLED = "mcp_server_enabled";
inline constexpr Key PREVIEW_PANE_VISIBLE = "preview_pane_visible";
inline constexpr Key PREVIEW_PANE_WIDTH = "preview_pane_width";
inline constexpr Key ROW_DENSITY = "row_density";
// The folders this program added to the desktop search index, by source id (JSON).
inline constexpr Key SEARCH_ADDED_FOLDERS = "search_added_folders";
inline constexpr Key SHOW_HIDDEN = "show_hidden";
inline constexpr Key SIDEBAR_WIDTH = "sidebar_width";
inline constexpr Key SYNC_INTERVAL_MINUTES = "sync_interval_minutes";
inline constexpr Key THEME_DARK = "theme_dark";
inline constexpr Key THEME_LIGHT = "theme_light";
inline constexpr Key THEME_MANUAL = "theme_manual";
inline constexpr Key THEME_MODE = "theme_mode";
inline constexpr Key WALKTHROUGH_STATUS = "walkthrough_status";

} // namespace quillmoor::persistence::settings::keys
