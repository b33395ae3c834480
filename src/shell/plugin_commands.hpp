#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/command_registry.hpp"

typedef struct _GtkWindow GtkWindow;

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::shell {

// What the plugin commands act on: the main window, the event sink and the
// application's own exit and restart.
struct PluginHost {
    GtkWindow* window = nullptr;
    events::EventEmitter* emitter = nullptr;
    std::function<void(int status)> exit;
    std::function<void()> restart;
};

// A plugin command body; runs on the main thread and answers through `respond`
// exactly once, possibly later (dialogs).
using PluginCommand = std::function<void(const CommandCall& call, PluginHost& host, Responder respond)>;

// The plugin commands we implement, by full name ("plugin:dialog|open").
class PluginCommands {
public:
    void add(std::string name, PluginCommand body);
    bool contains(std::string_view name) const { return m_table.contains(std::string(name)); }
    // Runs `call`'s command; false when no body has that name.
    bool run(const CommandCall& call, PluginHost& host, Responder respond) const;

private:
    std::unordered_map<std::string, PluginCommand> m_table;
};

// "app", "event", "process" and the window queries.
void add_core_plugins(PluginCommands& table);
// "dialog": open, save, message.
void add_dialog_plugin(PluginCommands& table);
// "opener": open_url, reveal_item_in_dir.
void add_opener_plugin(PluginCommands& table);
// The folder reveal opens when no file manager answers: the item's parent,
// only when it is a folder ("Failed to reveal {item}: {parent} is not a folder").
std::expected<std::filesystem::path, std::string> reveal_fallback_folder(const std::filesystem::path& item);
// "path": resolve_directory ({directory: "document", "desktop" or "download"}).
void add_path_plugin(PluginCommands& table);
// "clipboard-manager": read_text, write_text.
void add_clipboard_plugin(PluginCommands& table);

// "autostart": enable, disable, is_enabled (an XDG autostart entry).
void add_autostart_plugin(PluginCommands& table);

// Every plugin command above.
PluginCommands all_plugin_commands();

} // namespace quillmoor::shell
