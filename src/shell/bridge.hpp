#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/acl.hpp"
#include "shell/plugin_commands.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace quillmoor::shell {

// Our own page's origin; every command message must come from it.
inline constexpr std::string_view OWN_ORIGIN = "quillmoor://localhost";

// True when `uri` is a page of our own scheme and host.
bool is_own_page(std::string_view uri);

// A fresh random token (hex) the top frame's shim marks its messages with.
std::string make_frame_token();

// The command text of a message posted with `token` in front of it; nothing
// for one without (a frame inside the page posting to the handler itself).
std::optional<std::string_view> strip_frame_token(std::string_view posted, std::string_view token);

// An argument the reader found at fault: one holding a member twice
// ({"filters":{"x":1,"x":2}}, or the argument itself given twice) or nesting
// deeper than the reader goes. Its key and the decoder's text for it.
struct FlawedArgument {
    std::string argument;
    std::string message;
};

// One command message from the page: {"cmd": name, "args": {...}}.
struct CommandMessage {
    std::string command;
    support::json::Json args;
    std::optional<FlawedArgument> flawed;
};

// Reads a message the shim posted; the error is what the page is answered.
std::expected<CommandMessage, std::string> parse_command_message(std::string_view text);

// The reply the shim reads: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string encode_reply(const CommandOutput& output);

// The text of an answer given after its message was handled: the reply
// behind LATE_REPLY_MARK.
std::string encode_late_reply(const CommandOutput& output);

// Carries the page's commands to the plugin commands and the command
// registry, after the origin and access checks, and answers each one.
class Bridge {
public:
    Bridge(WebKitWebView* view, CommandRegistry& registry, PluginCommands plugins, PluginHost host);

    // Registers the script message handler with reply and the shim script.
    void install();

    // Routes one message and answers it through `respond` (any thread).
    void dispatch(std::string_view text, CommandOrigin origin, Responder respond);

    const std::string& frame_token() const { return m_frame_token; }

private:
    WebKitWebView* m_view;
    CommandRegistry& m_registry;
    PluginCommands m_plugins;
    PluginHost m_host;
    std::string m_frame_token = make_frame_token();
};

} // namespace quillmoor::shell
