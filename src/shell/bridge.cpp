#include "shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <stdexcept>

#include "platform/sys_random.hpp"
#include "shell/acl.hpp"
#include "shell/main_thread.hpp"
#include "shell/shim.hpp"
#include "support/json_watch.hpp"
#include "support/log.hpp"

namespace quillmoor::shell {

namespace {

auto logger() { return support::log::get("quillmoor_lib::shell::bridge"); }

// The page's reply to one message and the script context its answer is made
// in. Both belong to the main thread's script engine: they are referenced,
// answered and released there only, and the context is held for as long as
// a value may still be made in it.
class HeldReply {
public:
    // Holds `reply` until it is answered; on the main thread only. Whoever
    // lets go of the last handle, on any thread, has it released on the main
    // thread.
    static std::shared_ptr<HeldReply> hold(WebKitScriptMessageReply* reply, JSCContext* context) {
        return std::shared_ptr<HeldReply>(new HeldReply(reply, context),
                                          [](HeldReply* held) { run_on_main([held] { delete held; }); });
    }

    // Answers the page with the reply's JSON text; on the main thread only.
    void answer(const std::string& json) {
        if (m_answered) return;
        m_answered = true;
        JSCValue* value = jsc_value_new_string(m_context, json.c_str());
        webkit_script_message_reply_return_value(m_reply, value);
        g_object_unref(value);
    }

private:
    HeldReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)), m_context(JSC_CONTEXT(g_object_ref(context))) {}
    ~HeldReply() {
        webkit_script_message_reply_unref(m_reply);
        g_object_unref(m_context);
    }
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    bool m_answered = false;
};

// The answer is made in the message's own context: a value of another
// context handed to the reply corrupts the engine's heap. Only the reply's
// text crosses threads.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* bridge = static_cast<Bridge*>(data);
    auto held = HeldReply::hold(reply, jsc_value_get_context(value));
    std::string text;
    if (jsc_value_is_string(value)) {
        gchar* raw = jsc_value_to_string(value);
        text = raw;
        g_free(raw);
    }
    // Only the top frame's shim knows the token; anything else posting to the
    // handler is refused like a foreign page.
    auto body = strip_frame_token(text, bridge->frame_token());
    const auto origin = body ? CommandOrigin::OwnPage : CommandOrigin::Foreign;
    bridge->dispatch(body ? *body : std::string_view(text), origin, [held](CommandOutput out) {
        run_on_main([held, json = encode_reply(out)] { held->answer(json); });
    });
    return TRUE;
}

std::string not_found(std::string_view command) { return fmt::format("Command {} not found", command); }

} // namespace

std::string make_frame_token() {
    std::array<std::byte, 16> bytes{};
    if (auto filled = platform::sys::fill_random(bytes); !filled)
        throw std::runtime_error("no random bytes for the page's frame token: " + filled.error().message);
    std::string token;
    for (auto b : bytes) token += fmt::format("{:02x}", static_cast<unsigned>(b));
    return token;
}

std::optional<std::string_view> strip_frame_token(std::string_view posted, std::string_view token) {
    if (token.empty() || posted.size() < token.size()) return std::nullopt;
    // Compared in full whatever differs first, so timing tells nothing of it.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(posted[i] ^ token[i]);
    if (diff != 0) return std::nullopt;
    return posted.substr(token.size());
}

bool is_own_page(std::string_view uri) {
    return uri == OWN_ORIGIN || (uri.starts_with(OWN_ORIGIN) && uri.substr(OWN_ORIGIN.size()).starts_with('/'));
}

// A member repeated inside "args", or an argument nesting too deep, belongs
// to the command, which answers its decoder's text for that argument; one
// around the arguments spoils the message. Nesting too deep goes first: the
// value read lacks what lay too deep.
std::expected<CommandMessage, std::string> parse_command_message(std::string_view text) {
    auto parsed = support::json::parse_watched(text);
    if (!parsed || !parsed->value.is_object()) return std::unexpected("invalid command message");
    std::optional<FlawedArgument> flawed;
    if (const auto& deep = parsed->too_deep) {
        if (deep->path.size() < 2 || deep->path[0] != "args")
            return std::unexpected("invalid command message: " + deep->message());
        flawed = FlawedArgument{deep->path[1], deep->message()};
    } else if (const auto& duplicate = parsed->duplicate) {
        if (duplicate->path.empty() || duplicate->path[0] != "args") return std::unexpected("invalid command message");
        flawed =
            FlawedArgument{duplicate->path.size() > 1 ? duplicate->path[1] : duplicate->field, duplicate->message()};
    }
    auto& message = parsed->value;
    auto command = support::json::field<std::string>(message, "cmd");
    if (!command) return std::unexpected("invalid command message: " + command.error());
    auto args = message.contains("args") ? std::move(message["args"]) : support::json::Json::object();
    if (args.is_null()) args = support::json::Json::object();
    return CommandMessage{std::move(*command), std::move(args), std::move(flawed)};
}

// The value is written where it stands rather than copied into a reply
// object first: a listing's answer runs to megabytes.
std::string encode_reply(const CommandOutput& output) {
    constexpr auto REPLACE = nlohmann::ordered_json::error_handler_t::replace;
    if (output) return "{\"ok\":true,\"value\":" + output->dump(-1, ' ', false, REPLACE) + "}";
    nlohmann::ordered_json reply;
    reply["ok"] = false;
    reply["error"] = output.error();
    return reply.dump(-1, ' ', false, REPLACE);
}

Bridge::Bridge(WebKitWebView* view, CommandRegistry& registry, PluginCommands plugins, PluginHost host)
    : m_view(view), m_registry(registry), m_plugins(std::move(plugins)), m_host(std::move(host)) {}

void Bridge::install() {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    const std::string script = bridge_shim_script(m_frame_token);
    WebKitUserScript* shim = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, shim);
    webkit_user_script_unref(shim);
    g_signal_connect(content, "script-message-with-reply-received::quillmoor", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER, nullptr);
}

// The page is checked at the moment the message arrives: navigation away
// from our scheme is refused, so this is the page that posted it.
void Bridge::dispatch(std::string_view text, CommandOrigin origin, Responder respond) {
    if (origin == CommandOrigin::OwnPage && m_view) {
        const char* uri = webkit_web_view_get_uri(m_view);
        if (!uri || !is_own_page(uri)) origin = CommandOrigin::Foreign;
    }
    auto message = parse_command_message(text);
    if (!message) return respond(std::unexpected(message.error()));
    if (auto allowed = check_command_access(message->command, origin); !allowed) {
        logger()->warn("refused command {}", message->command);
        return respond(std::unexpected(allowed.error()));
    }
    const bool plugin = is_plugin_command(message->command);
    if (message->flawed && (plugin ? m_plugins.contains(message->command) : m_registry.contains(message->command)))
        return respond(std::unexpected(
            invalid_args_message(message->command, message->flawed->argument, message->flawed->message)));
    if (plugin) {
        CommandCall call(message->command, std::make_shared<const support::json::Json>(std::move(message->args)),
                         std::shared_ptr<SharedState>(&m_registry.state(), [](SharedState*) {}), nullptr);
        if (!m_plugins.run(call, m_host, respond)) respond(std::unexpected(not_found(message->command)));
        return;
    }
    const std::string name = message->command;
    if (!m_registry.invoke(name, std::move(message->args), respond)) respond(std::unexpected(not_found(name)));
}

} // namespace quillmoor::shell
