/*
 * Decides from two fixed tables whether a command may run for its origin, and from a short list of
 * schemes whether a URL may be opened. check_command_access tests the origin, then the prefix,
 * then GRANTED, then NOT_GRANTED, and the first test that settles the matter ends the check.
 * NOT_GRANTED affects only the wording of a refusal, not the outcome. No state is kept between
 * calls, so they may come in any order.
 */
#include "platform/acl.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace quillmoor::platform {

namespace {

// The tables hold names without this prefix: "plugin:app|version" is looked up as "app|version". A
// table entry written with the prefix would match no ordinary plugin command.
constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// Commands the plugins and built-in groups have that the capability does not
// grant: they are refused as not allowed; a name in neither list is unknown.
constexpr auto NOT_GRANTED = std::to_array<std::string_view>({
    "app|app_hide", "app|app_show", "app|default_window_icon", "app|fetch_data_store_identifiers",
    "app|remove_data_store", "app|set_app_theme", "app|set_dock_visibility",
    "clipboard-manager|clear", "clipboard-manager|read_image", "clipboard-manager|write_html",
    "clipboard-manager|write_image",
    "dialog|ask", "dialog|confirm",
    "global-shortcut|register_all", "global-shortcut|unregister_all",
    "log|log",
    "opener|open_path",
    "shell|execute", "shell|kill", "shell|open", "shell|spawn", "shell|stdin_write",
    "webview|clear_all_browsing_data", "webview|create_webview", "webview|create_webview_window",
    "webview|reparent", "webview|set_webview_auto_resize", "webview|set_webview_background_color",
    "webview|set_webview_focus", "webview|set_webview_position", "webview|set_webview_size",
    "webview|set_webview_zoom", "webview|webview_close", "webview|webview_hide", "webview|webview_show",
    "window|center", "window|close", "window|create", "window|destroy", "window|hide", "window|maximize",
    "window|minimize", "window|request_user_attention", "window|set_always_on_bottom",
    "window|set_always_on_top", "window|set_background_color", "window|set_badge_count",
    "window|set_badge_label", "window|set_closable", "window|set_content_protected",
    "window|set_cursor_grab", "window|set_cursor_icon", "window|set_cursor_position",
    "window|set_cursor_visible", "window|set_decorations", "window|set_effects", "window|set_enabled",
    "window|set_focus", "window|set_fullscreen", "window|set_icon", "window|set_ignore_cursor_events",
    "window|set_max_size", "window|set_maximizable", "window|set_min_size", "window|set_minimizable",
    "window|set_overlay_icon", "window|set_position", "window|set_progress_bar", "window|set_resizable",
    "window|set_shadow", "window|set_size", "window|set_size_constraints", "window|set_skip_taskbar",
    "window|set_theme", "window|set_title", "window|set_title_bar_style",
    "window|set_visible_on_all_workspaces", "window|show", "window|start_dragging",
    "window|start_resize_dragging", "window|toggle_maximize", "window|unmaximize", "window|unminimize",
    "window-state|filename",
});

// The capability of the window "main": "namespace|command". The shell's
// execute is deliberately absent: the page never starts a program with
// arguments of its choosing; thumbnails start the helper natively.
constexpr auto GRANTED = std::to_array<std::string_view>({
    "app|bundle_type", "app|identifier", "app|name",
    "app|register_listener", "app|remove_listener", "app|supports_multiple_windows",
    "app|framework_version", "app|version",
    "event|emit", "event|emit_to", "event|listen", "event|unlisten",
    "image|from_bytes", "image|from_path", "image|new", "image|rgba", "image|size",
    "menu|append", "menu|create_default", "menu|get", "menu|insert", "menu|is_checked",
    "menu|is_enabled", "menu|items", "menu|new", "menu|popup", "menu|prepend", "menu|remove",
    "menu|remove_at", "menu|set_accelerator", "menu|set_as_app_menu", "menu|set_as_help_menu_for_nsapp",
    "menu|set_as_window_menu", "menu|set_as_windows_menu_for_nsapp", "menu|set_checked",
    "menu|set_enabled", "menu|set_icon", "menu|set_text", "menu|text",
    "path|basename", "path|dirname", "path|extname", "path|is_absolute", "path|join",
    "path|normalize", "path|resolve", "path|resolve_directory",
    "resources|close",
    "tray|get_by_id", "tray|new", "tray|remove_by_id", "tray|set_icon", "tray|set_icon_as_template",
    "tray|set_icon_with_as_template", "tray|set_menu", "tray|set_show_menu_on_left_click",
    "tray|set_temp_dir_path", "tray|set_title", "tray|set_tooltip", "tray|set_visible",
    "webview|get_all_webviews", "webview|internal_toggle_devtools", "webview|webview_position",
    "webview|webview_size",
    "window|activity_name", "window|available_monitors", "window|current_monitor",
    "window|cursor_position", "window|get_all_windows", "window|inner_position", "window|inner_size",
    "window|internal_toggle_maximize", "window|is_always_on_top", "window|is_closable",
    "window|is_decorated", "window|is_enabled", "window|is_focused", "window|is_fullscreen",
    "window|is_maximizable", "window|is_maximized", "window|is_minimizable", "window|is_minimized",
    "window|is_resizable", "window|is_visible", "window|monitor_from_point", "window|outer_position",
    "window|outer_size", "window|primary_monitor", "window|scale_factor", "window|scene_identifier",
    "window|theme", "window|title",
    "autostart|disable", "autostart|enable", "autostart|is_enabled",
    "clipboard-manager|read_text", "clipboard-manager|write_text",
    "dialog|message", "dialog|open", "dialog|save",
    "global-shortcut|is_registered", "global-shortcut|register", "global-shortcut|unregister",
    "opener|open_url", "opener|reveal_item_in_dir",
    "process|exit", "process|restart",
    "share|share_file", "share|share_text",
    "updater|check", "updater|download", "updater|download_and_install", "updater|install",
    "window-state|restore_state", "window-state|save_window_state",
});

// Used both for a foreign origin and for a known command that is not granted, so the text does not
// tell the two apart. Callers pass the full command, prefix included.
std::string not_allowed(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

} // namespace

// Looks at the start only and is case-sensitive. A bare "plugin:" counts as a plugin command too;
// its empty remainder is in neither table, so the access check refuses it as not found.
bool is_plugin_command(std::string_view command) { return command.starts_with(PLUGIN_PREFIX); }

// An empty result means the command may run; otherwise the error holds the text of the refusal.
std::expected<void, std::string> check_command_access(std::string_view command, CommandOrigin origin) {
    // The origin is tested before any name is looked up, so another origin gets the same answer
    // for every command, whether it exists or not.
    if (origin != CommandOrigin::OwnPage) return std::unexpected(not_allowed(command));
    // Commands without the prefix pass with no table lookup. Success for such a name says only
    // that the origin was right, not that a command of that name exists.
    if (!is_plugin_command(command)) return {};
    // The prefix is known to be there, so substr cannot throw. The view points into the caller's
    // characters and nothing is copied.
    std::string_view rest = command.substr(PLUGIN_PREFIX.size());
    // Only a match of the whole name counts, so each command needs its own entry and the order of
    // entries does not matter. A name in both tables would be granted, because this one is
    // searched first.
    if (std::find(GRANTED.begin(), GRANTED.end(), rest) != GRANTED.end()) return {};
    // "plugin:shell|execute" is found here and refused as not allowed, while a made-up
    // "plugin:shell|abc" falls through to the "not found" text.
    if (std::find(NOT_GRANTED.begin(), NOT_GRANTED.end(), rest) != NOT_GRANTED.end())
        return std::unexpected(not_allowed(command));
    // This is a refusal as well: a plugin command added elsewhere stays blocked until GRANTED
    // names it.
    return std::unexpected(fmt::format("Command {} not found", command));
}

bool opener_may_open(std::string_view url) {
    // Something must follow the scheme: "tel:" has 4 characters, no more than the scheme itself,
    // and is refused, while "tel:1" has 5 and passes.
    for (std::string_view allowed : {"mailto:", "tel:", "http://", "https://"})
        if (url.size() > allowed.size() && url.starts_with(allowed)) return true;
    // Any other scheme, such as "file:", ends here, and so does an empty string.
    return false;
}

} // namespace quillmoor::platform
