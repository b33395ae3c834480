#include <gtest/gtest.h>

#include <future>

#include <jsc/jsc.h>

#include "helpers/recording_emitter.hpp"
#include "shell/bridge.hpp"
#include "shell/shim.hpp"
#include "shell/webview_emitter.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using namespace quillmoor::shell;

namespace {

// A bridge without a web view, over a registry with one sync and one async command.
struct BridgeFixture {
    support::Runtime runtime{2, 1};
    CommandRegistry registry{runtime, std::make_shared<SharedState>()};
    quillmoor::testing::RecordingEmitter emitter;
    std::unique_ptr<Bridge> bridge;

    BridgeFixture() {
        register_shell_commands(registry);
        // The call is taken by value so that it lives in the coroutine's own frame for as long as
        // the coroutine runs. A missing text argument leaves through the macro with the error that
        // the routing table expects.
        registry.add_async("echo_later", [](CommandCall call) -> asio::awaitable<CommandOutput> {
            CO_TRY_ASSIGN_MSG(auto text, call.arg<std::string>("text"));
            co_return text;
        });
        PluginCommands plugins;
        // The plugins have to be added before the move into the bridge, because the local object
        // isn't used after it.
        add_core_plugins(plugins);
        bridge = std::make_unique<Bridge>(nullptr, registry, std::move(plugins), PluginHost{nullptr, &emitter, {}, {}});
    }

    // Turns the callback interface into a blocking call, so that sync and async commands are
    // tested alike. A command that never answers would leave get() waiting, and a second answer
    // would make set_value throw, so each message needs exactly one answer.
    std::string send(std::string_view message, CommandOrigin origin = CommandOrigin::OwnPage) {
        // The promise is shared because the callback may be copied, which a bare promise doesn't
        // allow, and because it may run on another thread.
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        bridge->dispatch(message, origin, [answer](CommandOutput out) { answer->set_value(encode_reply(out)); });
        return future.get();
    }
};

} // namespace

TEST(Bridge, RoutesMessagesAndAnswersEachOne) {
    BridgeFixture f;
    struct Case {
        const char* message;
        const char* reply;
    };
    // The rows also fix which error wins. An unknown command is reported as not found even when
    // its arguments repeat a member. A repeated member is refused even in an argument the command
    // doesn't read, such as filters for echo_later. The error names the top-level argument and the
    // innermost repeated field: in {"x":[{"k":1,"k":2}]} these are x and k. A repeat of cmd itself
    // spoils the whole message.
    const Case cases[] = {
        {R"({"cmd":"share_available","args":{}})", R"({"ok":true,"value":false})"},
        {R"({"cmd":"share_available"})", R"({"ok":true,"value":false})"},
        {R"({"cmd":"echo_later","args":{"text":"hi"}})", R"({"ok":true,"value":"hi"})"},
        {R"({"cmd":"echo_later","args":{}})",
         R"({"ok":false,"error":"invalid args `text` for command `echo_later`: missing field `text`"})"},
        {R"({"cmd":"nope","args":{}})", R"({"ok":false,"error":"Command nope not found"})"},
        {R"({"cmd":"plugin:app|name","args":{}})", R"({"ok":true,"value":"Quillmoor"})"},
        {R"({"cmd":"plugin:app|version","args":{}})", R"({"ok":true,"value":"1.8.2"})"},
        {R"({"cmd":"plugin:updater|check","args":{}})",
         R"({"ok":false,"error":"Command plugin:updater|check not found"})"},
        {R"({"cmd":"plugin:window|set_title","args":{}})",
         R"({"ok":false,"error":"Command plugin:window|set_title not allowed by ACL"})"},
        {R"({"cmd":"plugin:event|listen","args":{"event":"bad name"}})",
         R"({"ok":false,"error":"only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name"})"},
        {R"({"args":{}})", R"({"ok":false,"error":"invalid command message: missing field `cmd`"})"},
        {"not json", R"({"ok":false,"error":"invalid command message"})"},
        // A repeated member answers the decoder's text for the argument that holds it.
        {R"({"cmd":"echo_later","args":{"text":"a","text":"b"}})",
         R"({"ok":false,"error":"invalid args `text` for command `echo_later`: duplicate field `text`"})"},
        {R"({"cmd":"echo_later","args":{"text":"a","filters":{"searchText":"x","searchText":"y"}}})",
         R"({"ok":false,"error":"invalid args `filters` for command `echo_later`: duplicate field `searchText`"})"},
        {R"({"cmd":"plugin:app|name","args":{"x":[{"k":1,"k":2}]}})",
         R"({"ok":false,"error":"invalid args `x` for command `plugin:app|name`: duplicate field `k`"})"},
        {R"({"cmd":"nope","args":{"a":1,"a":1}})", R"({"ok":false,"error":"Command nope not found"})"},
        {R"({"cmd":"echo_later","cmd":"echo_later","args":{"text":"a"}})",
         R"({"ok":false,"error":"invalid command message"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(f.send(c.message), c.reply) << c.message;
}

// Arguments nested past what the reader goes answer the command's argument
// error, or spoil the message when no argument holds them; nothing runs on a
// value that lacks what lay too deep.
TEST(Bridge, NestingTooDeepIsRefusedByTheArgumentThatHoldsIt) {
    BridgeFixture f;
    // Wraps the number 1 in depth layers, so nested(2, "[", "]") gives [[1]].
    auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += "1";
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    // Both depths lie far beyond the reader's limit. The 400 arrays in the last row lie within it,
    // so there the refusal comes from the type and not from the depth.
    const std::string objects = nested(100'000, R"({"a":)", "}");
    const std::string arrays = nested(200'000, "[", "]");
    struct Case {
        std::string message;
        const char* reply;
    };
    // Where the deep value sits decides the answer. Inside args the argument is named; as args
    // itself, or in the unused member extra, the whole message is refused although the command is
    // known. A message that is nothing but arrays has no command to speak of and gets the plain
    // error. For an unknown command, "not found" still comes first.
    const Case cases[] = {
        {R"({"cmd":"echo_later","args":{"text":)" + objects + "}}",
         R"({"ok":false,"error":"invalid args `text` for command `echo_later`: recursion limit exceeded"})"},
        {R"({"cmd":"echo_later","args":{"text":"a","filters":)" + arrays + "}}",
         R"({"ok":false,"error":"invalid args `filters` for command `echo_later`: recursion limit exceeded"})"},
        {R"({"cmd":"plugin:app|name","args":{"x":)" + arrays + "}}",
         R"({"ok":false,"error":"invalid args `x` for command `plugin:app|name`: recursion limit exceeded"})"},
        {R"({"cmd":"echo_later","args":)" + arrays + "}",
         R"({"ok":false,"error":"invalid command message: recursion limit exceeded"})"},
        {R"({"cmd":"echo_later","extra":)" + objects + R"(,"args":{"text":"a"}})",
         R"({"ok":false,"error":"invalid command message: recursion limit exceeded"})"},
        {arrays, R"({"ok":false,"error":"invalid command message"})"},
        {R"({"cmd":"nope","args":{"a":)" + objects + "}}", R"({"ok":false,"error":"Command nope not found"})"},
        // Well within the bound, the command's own decoder answers.
        {R"({"cmd":"echo_later","args":{"text":)" + nested(400, "[", "]") + "}}",
         R"({"ok":false,"error":"invalid args `text` for command `echo_later`: invalid type: sequence, expected a string"})"},
    };
    // Messages run to hundreds of thousands of characters, so a failure prints only the first 80.
    for (const auto& c : cases) EXPECT_EQ(f.send(c.message), c.reply) << c.message.substr(0, 80);
}

TEST(Bridge, RefusesEveryCommandFromAForeignPage) {
    BridgeFixture f;
    // The same command answers normally for our own page in the routing test, so only the origin
    // differs.
    EXPECT_EQ(f.send(R"({"cmd":"share_available"})", CommandOrigin::Foreign),
              R"({"ok":false,"error":"Command share_available not allowed by ACL"})");
}

// The message handler is reachable from every frame of the page; only the
// top frame's shim holds the token its messages start with.
TEST(Bridge, OnlyMessagesCarryingTheTopFrameTokenCountAsOurPage) {
    const std::string token = make_frame_token();
    EXPECT_EQ(token.size(), 32u);
    // Every call has to make a new token, or one page's token would also fit another.
    EXPECT_NE(token, make_frame_token());
    const std::string message = R"({"cmd":"share_available"})";
    EXPECT_EQ(strip_frame_token(token + message, token), std::optional<std::string_view>(message));

    std::string near_miss = token;
    // Changes the last character to one that surely differs, so that the token is wrong in a
    // single place and a comparison that stops early would be caught.
    near_miss.back() = near_miss.back() == '0' ? '1' : '0';
    // The posts are a message without a token, one with the near miss, a piece shorter than the
    // token, and nothing at all.
    for (const std::string& posted : {message, near_miss + message, token.substr(0, 10), std::string()})
        EXPECT_FALSE(strip_frame_token(posted, token)) << posted;
    EXPECT_FALSE(strip_frame_token(message, ""));

    const std::string script = bridge_shim_script(token);
    // The shim has to carry the token as a quoted literal, with no placeholder left over, or its
    // messages wouldn't match.
    EXPECT_NE(script.find("'" + token + "'"), std::string::npos);
    EXPECT_EQ(script.find("@FRAME_TOKEN@"), std::string::npos);
}

TEST(Bridge, EmitFromThePageReachesTheEventSink) {
    BridgeFixture f;
    EXPECT_EQ(f.send(R"({"cmd":"plugin:event|emit","args":{"event":"ping","payload":{"n":1}}})"),
              R"({"ok":true,"value":null})");
    // The count is asserted first, because reading element 0 of an empty list would be undefined.
    ASSERT_EQ(f.emitter.events().size(), 1u);
    EXPECT_EQ(f.emitter.events()[0].name, "ping");
    EXPECT_EQ(f.emitter.events()[0].payload.dump(), R"({"n":1})");
}

TEST(Bridge, ListenIdsAreDistinct) {
    BridgeFixture f;
    // Even two listeners for the same event get different ids, so one can be told from the other.
    EXPECT_NE(f.send(R"({"cmd":"plugin:event|listen","args":{"event":"a"}})"),
              f.send(R"({"cmd":"plugin:event|listen","args":{"event":"a"}})"));
}

TEST(EventScript, NameAndPayloadAreJsonLiterals) {
    // The script tests for window.__quillmoor before it calls, so a page without the shim ignores
    // the event instead of raising an error.
    EXPECT_EQ(event_dispatch_script("open-about", nullptr),
              R"(window.__quillmoor && window.__quillmoor.__dispatch("open-about", null);)");
    // The ordered type keeps path before bad, where the plain one would sort the keys and change
    // the text. The byte FF isn't valid UTF-8 and has to come out as U+FFFD; by default the JSON
    // library throws on it when dumping.
    nlohmann::ordered_json payload = {{"path", "</script>\"quote\"\n"}, {"bad", std::string("\xff")}};
    EXPECT_EQ(event_dispatch_script("x", payload),
              "window.__quillmoor && window.__quillmoor.__dispatch(\"x\", "
              "{\"path\":\"</script>\\\"quote\\\"\\n\",\"bad\":\"\xEF\xBF\xBD\"});");
}

TEST(EventScript, EmitterRefusesBadNamesAndDropsEventsWithoutAView) {
    WebViewEmitter emitter;
    EXPECT_FALSE(emitter.emit("bad name", nullptr));
    // Having no view is no error: the event is dropped and emit still reports success. The name is
    // checked all the same.
    EXPECT_TRUE(emitter.emit("fine", nullptr));
}

namespace {

// The shim in a script engine of its own, under a message handler whose
// promise for each post settles as the next entry of `replies` says.
class ShimEngine {
public:
    ShimEngine() : m_context(jsc_context_new()) {
        run(R"JS(
          var window = globalThis;
          window.addEventListener = function () {};
          var replies = [];
          var settled = [];
          window.webkit = { messageHandlers: { quillmoor: { postMessage: function () { return replies.shift()(); } } } };
        )JS");
        run(bridge_shim_script(make_frame_token()));
    }
    ~ShimEngine() { g_object_unref(m_context); }
    // The context is released in the destructor, so a copy would release it twice.
    ShimEngine(const ShimEngine&) = delete;
    ShimEngine& operator=(const ShimEngine&) = delete;

    // Calls a command whose post is answered by `reply` (a function returning
    // a promise) and returns how the page's promise settled.
    std::string call_answered_by(const std::string& reply) {
        // The reply is queued before invoke posts, since the handler takes it at once. A failure
        // is recorded differently for an Error object and for a plain value, so the tests can tell
        // the two apart.
        run("replies.push(" + reply +
            ");"
            "window.__quillmoor.invoke('any', {}).then("
            "  function (v) { settled.push('value ' + JSON.stringify(v)); },"
            "  function (e) { settled.push('failure ' + (e instanceof Error ? 'Error ' + e.message : e)); });");
        // Read in a second evaluation, because promise callbacks run only after the first script
        // has finished. Taking the entry out leaves the list empty for the next call.
        return run("settled.length ? settled.pop() : 'unsettled'");
    }

private:
    std::string run(const std::string& code) {
        JSCValue* result = jsc_context_evaluate(m_context, code.c_str(), static_cast<gssize>(code.size()));
        // A script error fails the test but doesn't stop it, and it is cleared so that the next
        // evaluation isn't blamed for it.
        if (JSCException* thrown = jsc_context_get_exception(m_context)) {
            ADD_FAILURE() << jsc_exception_report(thrown);
            jsc_context_clear_exception(m_context);
        }
        // The text is a new allocation that the caller has to free, and the result is a reference
        // that has to be given back.
        gchar* text = jsc_value_to_string(result);
        std::string out = text ? text : "";
        g_free(text);
        g_object_unref(result);
        return out;
    }

    JSCContext* m_context;
};

} // namespace

// An answer given while the handler ran is the reply's value; one given
// later comes as the failure of the post, its text the reply behind the
// mark. The page's promise settles with the answer either way, and a failure
// of the engine itself stays a failure.
TEST(Shim, SettlesThePagePromiseWithTheAnswerHoweverItCame) {
    const std::string late(LATE_REPLY_MARK);
    // In "value later" the post is rejected with an Error whose message is the mark followed by a
    // reply, and the page still receives the value ["ü",2]. 'UnknownError' has no mark, so that
    // Error reaches the page unchanged, as does a rejection that isn't an Error at all.
    const struct {
        const char* name;
        std::string reply;
        std::string settled;
    } cases[] = {
        {"value at once", R"(function () { return Promise.resolve('{"ok":true,"value":{"rows":[1,2]}}'); })",
         R"(value {"rows":[1,2]})"},
        {"refusal at once", R"(function () { return Promise.resolve('{"ok":false,"error":"no"}'); })", "failure no"},
        {"value later",
         "function () { return Promise.reject(new Error('" + late + R"({"ok":true,"value":["ü",2]}')); })",
         R"(value ["ü",2])"},
        {"refusal later",
         "function () { return Promise.reject(new Error('" + late + R"({"ok":false,"error":"late"}')); })",
         "failure late"},
        {"the engine's own failure", "function () { return Promise.reject(new Error('UnknownError')); }",
         "failure Error UnknownError"},
        {"a failure that is no error", "function () { return Promise.reject('gone'); }", "failure gone"},
    };
    // One engine serves all the cases, which works because each call uses up its own reply and its
    // own result.
    ShimEngine engine;
    for (const auto& c : cases) EXPECT_EQ(engine.call_answered_by(c.reply), c.settled) << c.name;
}
