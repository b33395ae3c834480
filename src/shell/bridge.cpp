#include "shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <optional>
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

// The page's reply to one message, answered and released on the main thread
// only (whoever lets go of the last handle, on any thread, has it released
// there).
//
// A value handed to a reply is read by the web engine in its current shared
// script context. The engine drops that context once it has been idle for a
// while and makes a new one, in a new script engine, for what comes next: a
// value made earlier in the message's context and handed over after that is
// read by the wrong engine and corrupts the process. So a value is made only
// while the handler runs, when the message's context is the current one; an
// answer given later goes back as the reply's text, which the engine carries
// to the page without making any script value, and the shim reads it.
class HeldReply {
public:
    static std::shared_ptr<HeldReply> hold(WebKitScriptMessageReply* reply) {
        return std::shared_ptr<HeldReply>(new HeldReply(reply),
                                          [](HeldReply* held) { run_on_main([held] { delete held; }); });
    }

    // While the handler runs: `context` is the message's own.
    void answer_now(JSCContext* context, const std::string& json) {
        if (m_answered) return;
        m_answered = true;
        JSCValue* value = jsc_value_new_string(context, json.c_str());
        webkit_script_message_reply_return_value(m_reply, value);
        g_object_unref(value);
    }

    // Any time after the handler returned.
    void answer_late(const std::string& text) {
        if (m_answered) return;
        m_answered = true;
        webkit_script_message_reply_return_error_message(m_reply, text.c_str());
    }

private:
    explicit HeldReply(WebKitScriptMessageReply* reply) : m_reply(webkit_script_message_reply_ref(reply)) {}
    ~HeldReply() { webkit_script_message_reply_unref(m_reply); }
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;

    WebKitScriptMessageReply* m_reply;
    bool m_answered = false;
};

// An answer given on the main thread while the dispatch still runs: the
// handler sends it once the dispatch returns. Read and written on the main
// thread only.
struct AnswerInHandler {
    bool handler_running = true;
    std::optional<std::string> json;
};

// Only the reply's text crosses threads.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* bridge = static_cast<Bridge*>(data);
    auto held = HeldReply::hold(reply);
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
    auto in_handler = std::make_shared<AnswerInHandler>();
    bridge->dispatch(body ? *body : std::string_view(text), origin, [held, in_handler](CommandOutput out) {
        if (is_main_thread() && in_handler->handler_running) {
            in_handler->json = encode_reply(out);
            return;
        }
        run_on_main([held, text = encode_late_reply(out)] { held->answer_late(text); });
    });
    in_handler->handler_running = false;
    if (in_handler->json) held->answer_now(jsc_value_get_context(value), *in_handler->json);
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

namespace {

// The value is written where it stands, behind `mark`, rather than copied
// into a reply object first: a listing's answer runs to megabytes.
std::string encode_reply_after(std::string_view mark, const CommandOutput& output) {
    constexpr auto REPLACE = nlohmann::ordered_json::error_handler_t::replace;
    std::string text(mark);
    if (output) {
        text += "{\"ok\":true,\"value\":";
        text += output->dump(-1, ' ', false, REPLACE);
        text += '}';
        return text;
    }
    nlohmann::ordered_json reply;
    reply["ok"] = false;
    reply["error"] = output.error();
    return text + reply.dump(-1, ' ', false, REPLACE);
}

} // namespace

std::string encode_reply(const CommandOutput& output) { return encode_reply_after("", output); }

std::string encode_late_reply(const CommandOutput& output) { return encode_reply_after(LATE_REPLY_MARK, output); }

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
