/*
 * Decides which commands a page may call and which URLs the opener may open. check_command_access
 * looks at the origin first, then lets through commands without the plugin prefix, and holds
 * plugin commands against two fixed lists. The list of namespaces only picks the error message;
 * the list of grants alone permits a plugin command. Both lists are compared exactly and hold no
 * patterns, so a new plugin command stays refused until its full name is added.
 */
#include "shell/acl.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace quillmoor::shell {

namespace {

// Cut off before the lists are searched, as their entries are stored without it: "plugin:app|name"
// is looked up as "app|name".
constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// Every namespace a plugin of ours answers to, granted or not.
constexpr std::array<std::string_view, 21> KNOWN_NAMESPACES{
    "app",
    "event",
    "image",
    "menu",
    "path",
    "resources",
    "tray",
    "webview",
    "window",
    "autostart",
    "clipboard-manager",
    "dialog",
    "global-shortcut",
    "log",
    "opener",
    "process",
    "share",
    "shell",
    "updater",
    "window-state",
    "webdriver",
};

// The capability of the window "main": "namespace|command". The shell's
// execute is deliberately absent: the page never starts a program with
// arguments of its choosing; thumbnails start the helper natively.
constexpr auto GRANTED = std::to_array<std::string_view>({
    "app|bundle_type",
    "app|identifier",
    "app|name",
    "app|register_listener",
    "app|remove_listener",
    "app|supports_multiple_windows",
    "app|framework_version",
    "app|version",
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    "image|from_bytes",
    "image|from_path",
    "image|new",
    "image|rgba",
    "image|size",
    "menu|append",
    "menu|create_default",
    "menu|get",
    "menu|insert",
    "menu|is_checked",
    "menu|is_enabled",
    "menu|items",
    "menu|new",
    "menu|popup",
    "menu|prepend",
    "menu|remove",
    "menu|remove_at",
    "menu|set_accelerator",
    "menu|set_as_app_menu",
    "menu|set_as_help_menu_for_nsapp",
    "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp",
    "menu|set_checked",
    "menu|set_enabled",
    "menu|set_icon",
    "menu|set_text",
    "menu|text",
    "path|basename",
    "path|dirname",
    "path|extname",
    "path|is_absolute",
    "path|join",
    "path|normalize",
    "path|resolve",
    "path|resolve_directory",
    "resources|close",
    "tray|get_by_id",
    "tray|new",
    "tray|remove_by_id",
    "tray|set_icon",
    "tray|set_icon_as_template",
    "tray|set_icon_with_as_template",
    "tray|set_menu",
    "tray|set_show_menu_on_left_click",
    "tray|set_temp_dir_path",
    "tray|set_title",
    "tray|set_tooltip",
    "tray|set_visible",
    "webview|get_all_webviews",
    "webview|internal_toggle_devtools",
    "webview|webview_position",
    "webview|webview_size",
    "window|activity_name",
    "window|available_monitors",
    "window|current_monitor",
    "window|cursor_position",
    "window|get_all_windows",
    "window|inner_position",
    "window|inner_size",
    "window|internal_toggle_maximize",
    "window|is_always_on_top",
    "window|is_closable",
    "window|is_decorated",
    "window|is_enabled",
    "window|is_focused",
    "window|is_fullscreen",
    "window|is_maximizable",
    "window|is_maximized",
    "window|is_minimizable",
    "window|is_minimized",
    "window|is_resizable",
    "window|is_visible",
    "window|monitor_from_point",
    "window|outer_position",
    "window|outer_size",
    "window|primary_monitor",
    "window|scale_factor",
    "window|scene_identifier",
    "window|theme",
    "window|title",
    "autostart|disable",
    "autostart|enable",
    "autostart|is_enabled",
    "clipboard-manager|read_text",
    "clipboard-manager|write_text",
    "dialog|message",
    "dialog|open",
    "dialog|save",
    "global-shortcut|is_registered",
    "global-shortcut|register",
    "global-shortcut|unregister",
    "opener|open_url",
    "opener|reveal_item_in_dir",
    "process|exit",
    "process|restart",
    "share|share_file",
    "share|share_text",
    "updater|check",
    "updater|download",
    "updater|download_and_install",
    "updater|install",
    "window-state|restore_state",
    "window-state|save_window_state",
});

// Shared by the refusals for origin and for a missing grant, so the caller gets the same text in
// both cases.
std::string not_allowed(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

} // namespace

// Only the prefix is examined, so this is true even for a plugin command that does not exist.
bool is_plugin_command(std::string_view command) { return command.starts_with(PLUGIN_PREFIX); }

std::expected<void, std::string> check_command_access(std::string_view command, CommandOrigin origin) {
    // The origin comes before everything else, so a page that is not our own is refused every
    // command, including those without the plugin prefix.
    if (origin != CommandOrigin::OwnPage) return std::unexpected(not_allowed(command));
    // Commands without the prefix are not looked up in any list; being called from our own page is
    // enough for them.
    if (!is_plugin_command(command)) return {};
    std::string_view rest = command.substr(PLUGIN_PREFIX.size());
    // For "window|title" this is "window". Without a "|" the whole rest is taken, so
    // "plugin:window" passes the namespace test but is refused below, because every grant contains
    // a "|".
    std::string_view ns = rest.substr(0, rest.find('|'));
    if (std::find(KNOWN_NAMESPACES.begin(), KNOWN_NAMESPACES.end(), ns) == KNOWN_NAMESPACES.end())
        return std::unexpected(fmt::format("Command {} not found", command));
    // "plugin:shell|execute" ends here: its namespace is known, but "shell|execute" is not
    // granted. An unknown namespace has already been answered with "not found". A namespace added
    // to the grants must therefore be in the other list too, or its commands would never get this
    // far.
    if (std::find(GRANTED.begin(), GRANTED.end(), rest) == GRANTED.end()) return std::unexpected(not_allowed(command));
    return {};
}

bool opener_may_open(std::string_view url) {
    for (std::string_view allowed : {"mailto:", "tel:", "http://", "https://"})
        if (url.size() > allowed.size() && url.starts_with(allowed)) return true;
    return false;
}

} // namespace quillmoor::shell
