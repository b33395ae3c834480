/*
 * Checks how the command registry finds a command, decodes its arguments and state, reports
 * failures and picks the thread to run on. The fixture registers the shell commands and three
 * small async ones: one that reads state and arguments, one that returns an error and one that
 * throws. Most tests go through invoke_and_wait, which hands back the command's output; those
 * about timing call invoke with their own callback. Tests that need further commands add them to
 * the same registry.
 */
#include <atomic>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "commands/command_registry.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using support::json::Json;

namespace {

// The marker value shows in the answer of get_thing, which proves that the handler received the
// managed object.
struct Catalogue {
    int marker = 42;
};

class RegistryTest : public ::testing::Test {
protected:
    support::Runtime runtime{4, 2};
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    CommandRegistry registry{runtime, state};

    void SetUp() override {
        register_shell_commands(registry);
        // CO_TRY_ASSIGN ends the coroutine with the first error, so the order of these reads
        // decides which failure is reported: state first, then sourceId, then label. A call with
        // several faults names only the first.
        registry.add_async("get_thing", [](CommandCall call) -> asio::awaitable<CommandOutput> {
            CO_TRY_ASSIGN(auto db, call.state<Catalogue>("db"));
            CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
            CO_TRY_ASSIGN(auto label, call.arg<std::optional<std::string>>("label"));
            co_return nlohmann::ordered_json{
                {"marker", db->marker}, {"sourceId", source_id}, {"label", label ? Json(*label) : Json(nullptr)}};
        });
        registry.add_async("fail", [](CommandCall) -> asio::awaitable<CommandOutput> {
            co_return std::unexpected(std::string("Failed to do it: disk full"));
        });
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the plain call, before there was an awaitable to
        // run.
        registry.add_async("throws", [](CommandCall) -> asio::awaitable<CommandOutput> {
            throw std::runtime_error("boom");
            co_return nullptr;
        });
    }
};

} // namespace

TEST_F(RegistryTest, NamesMatchExactly) {
    for (const char* name : {"Share_available", "share_available ", " share_available", "SHARE_AVAILABLE", ""}) {
        bool answered = false;
        // An unknown name is reported by the return value alone. The callback is not run, so a
        // caller that waited for it without checking the result would wait for ever.
        EXPECT_FALSE(registry.invoke(name, Json::object(), [&](CommandOutput) { answered = true; })) << name;
        EXPECT_FALSE(answered);
    }
}

TEST_F(RegistryTest, SynchronousCommandAnswersBeforeInvokeReturns) {
    std::optional<CommandOutput> answer;
    auto caller = std::this_thread::get_id();
    std::thread::id answered_on;
    ASSERT_TRUE(registry.invoke("share_available", Json::parse(R"({"extra":1})"), [&](CommandOutput out) {
        answer = std::move(out);
        answered_on = std::this_thread::get_id();
    }));
    // Nothing waits between invoke and this line, so the answer must already be there. That is
    // also why the callback may write to locals by reference.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(**answer, false);
    EXPECT_EQ(answered_on, caller);
}

TEST_F(RegistryTest, MissingStateNamesTheParameterAndCommand) {
    auto out = invoke_and_wait(registry, "get_thing", Json::parse(R"({"sourceId":1})"));
    EXPECT_EQ(out.error(), "state not managed for field `db` on command `get_thing`");
}

TEST_F(RegistryTest, DecodeFailuresNameCommandAndKey) {
    // The state has to be managed first, or every row would fail on `db` before an argument was
    // read. The rows show that null is a type error for a required argument, while the last call
    // shows that it means no value for an optional one. Keys match exactly, so source_id does not
    // count as sourceId.
    state->manage(std::make_shared<Catalogue>());
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {R"({})", "invalid args `sourceId` for command `get_thing`: missing field `sourceId`"},
        {R"({"sourceId":null})", "invalid args `sourceId` for command `get_thing`: invalid type: null, expected i64"},
        {R"({"sourceId":"1"})",
         "invalid args `sourceId` for command `get_thing`: invalid type: string \"1\", expected i64"},
        {R"({"sourceId":1,"label":3})",
         "invalid args `label` for command `get_thing`: invalid type: integer `3`, expected a string"},
        {R"({"source_id":1})", "invalid args `sourceId` for command `get_thing`: missing field `sourceId`"},
    };
    for (const auto& c : cases) EXPECT_EQ(invoke_and_wait(registry, "get_thing", Json::parse(c.args)).error(), c.error);

    auto ok = invoke_and_wait(registry, "get_thing", Json::parse(R"({"sourceId":7,"label":null,"other":true})"));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->dump(), R"({"marker":42,"sourceId":7,"label":null})");
}

TEST_F(RegistryTest, BodyFailuresPassUnchangedAndExceptionsStopAtTheEdge) {
    EXPECT_EQ(invoke_and_wait(registry, "fail", Json::object()).error(), "Failed to do it: disk full");
    EXPECT_EQ(invoke_and_wait(registry, "throws", Json::object()).error(), "Internal error: boom");
}

TEST_F(RegistryTest, ConcurrentCallsOfOneCommandAreAnsweredIndependently) {
    std::atomic<int> release{0};
    registry.add_async("slow", [&release](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto id, call.arg<int>("id"));
        asio::steady_timer timer(co_await asio::this_coro::executor);
        // Only the call with id 1 waits here. It sleeps on a timer instead of blocking, so its
        // thread stays free for other work while release is 0.
        while (id == 1 && release.load() == 0) {
            timer.expires_after(std::chrono::milliseconds(5));
            co_await timer.async_wait(asio::use_awaitable);
        }
        co_return id;
    });
    std::promise<CommandOutput> first, second;
    registry.invoke("slow", Json::parse(R"({"id":1})"), [&](CommandOutput o) { first.set_value(std::move(o)); });
    registry.invoke("slow", Json::parse(R"({"id":2})"), [&](CommandOutput o) { second.set_value(std::move(o)); });
    // If calls of one command were queued behind each other this would hang, because release is
    // set only after the second answer has come.
    EXPECT_EQ(*second.get_future().get(), 2); // answered while the first still runs
    release = 1;
    EXPECT_EQ(*first.get_future().get(), 1);
}

// A catalogue command blocks on the disk, so it must run off the io_context
// threads that every other command shares; an ordinary async one stays on them.
TEST_F(RegistryTest, CatalogueCommandsRunOnTheBlockingPool) {
    // Answers true when the body itself runs on an io_context thread. Both the plain and the
    // coroutine form call it from inside their body, so it tells where the work is done and not
    // where the call was started.
    auto on_io = [](const CommandCall& call) -> CommandOutput {
        return call.runtime().io().get_executor().running_in_this_thread();
    };
    registry.add_catalogue("sync_body", on_io);
    registry.add_catalogue("task_body",
                           [on_io](CommandCall call) -> asio::awaitable<CommandOutput> { co_return on_io(call); });
    registry.add_async("io_body",
                       [on_io](CommandCall call) -> asio::awaitable<CommandOutput> { co_return on_io(call); });
    registry.add_catalogue("catalogue_throws",
                           [](const CommandCall&) -> CommandOutput { throw std::runtime_error("disk gone"); });
    EXPECT_EQ(invoke_and_wait(registry, "sync_body", Json::object()), false);
    EXPECT_EQ(invoke_and_wait(registry, "task_body", Json::object()), false);
    EXPECT_EQ(invoke_and_wait(registry, "io_body", Json::object()), true);
    // The exception is thrown in a catalogue command's body and must still come back as an
    // ordinary error.
    EXPECT_EQ(invoke_and_wait(registry, "catalogue_throws", Json::object()),
              CommandOutput(std::unexpected(std::string("Internal error: disk gone"))));
}
