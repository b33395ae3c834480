#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmoor::shell {

// Where a command message came from, as the bridge established it.
enum class CommandOrigin {
    OwnPage, // our scheme, in the window "main"
    Foreign,
};

// Decides whether the page may send `command`. Application commands are
// allowed from our own page; a plugin command ("plugin:ns|cmd") only when the
// window's capability grants it. Refusals carry the message the page sees:
// "Command {} not allowed by ACL" for a known command outside the capability
// (and for anything a foreign page sends), "Command {} not found" for a
// plugin command no plugin has.
std::expected<void, std::string> check_command_access(std::string_view command, CommandOrigin origin);

// True for names of the form "plugin:…".
bool is_plugin_command(std::string_view command);

// The opener's scope: mailto:, tel:, http:// and https:// addresses only.
bool opener_may_open(std::string_view url);

} // namespace quillmoor::shell
