// The "autostart" plugin: launch at login as an entry in the user's
// autostart folder, which starts the installed program as a normal launch.
#include "platform/autostart.hpp"
#include "shell/plugin_commands.hpp"
#include "support/dirs.hpp"

namespace quillmoor::shell {

namespace {

namespace autostart = platform::autostart;

std::filesystem::path our_entry_file() {
    return autostart::entry_file(autostart::user_autostart_dir(), support::dirs::APP_ID);
}

// The executable itself and no arguments: the running process's own
// arguments may be a test's (--automation), which a login must not repeat.
void enable_at_login(const CommandCall&, PluginHost&, Responder respond) {
    auto executable = autostart::running_executable();
    if (!executable) return respond(std::unexpected(executable.error().message));
    autostart::LoginEntry entry{"Quillmoor", support::dirs::APP_ID, *executable};
    auto written = autostart::enable(our_entry_file(), entry);
    respond(written ? CommandOutput(nullptr) : CommandOutput(std::unexpected(written.error().message)));
}

void disable_at_login(const CommandCall&, PluginHost&, Responder respond) {
    auto removed = autostart::disable(our_entry_file());
    respond(removed ? CommandOutput(nullptr) : CommandOutput(std::unexpected(removed.error().message)));
}

} // namespace

void add_autostart_plugin(PluginCommands& table) {
    table.add("plugin:autostart|enable", enable_at_login);
    table.add("plugin:autostart|disable", disable_at_login);
    table.add("plugin:autostart|is_enabled", [](const CommandCall&, PluginHost&, Responder respond) {
        respond(autostart::is_enabled(our_entry_file()));
    });
}

} // namespace quillmoor::shell
