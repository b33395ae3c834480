/*
 * Checks the retry helpers for network operations: which failures are repeated, how long the
 * pauses are, what is logged and which result comes back. The table tests play a script of answers
 * through an operation and compare the number of runs, the noted pauses and the log lines with
 * each row. Pauses go to a virtual clock there, so a row can name seconds without waiting for
 * them. The fixture hangs a recording sink on the retry logger and takes it off at the end.
 */
#include "network/retry/retry.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "fake_connector.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using quillmoor::network::retry::delete_idempotent;
using quillmoor::network::retry::pause_after;
using quillmoor::network::retry::Sleeper;
using quillmoor::network::retry::with_confirmed_retry;
using quillmoor::network::retry::with_retry;
using quillmoor::network::types::NetworkError;
using quillmoor::network::types::NetworkErrorKind;
using quillmoor::network::types::Result;
using quillmoor::support::block_on;
using K = NetworkErrorKind;

// Keeps level and text of every record of the retry logger.
class LevelSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Returns a copy made under the mutex that spdlog's base_sink holds while it calls sink_it_,
    // so a record from another thread cannot change the list during the read.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return m_lines;
    }

protected:
    // Called with the mutex already held; locking it here again would deadlock, as std::mutex is
    // not recursive. Level and text are joined by a space, the form the tables compare.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        m_lines.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + " " +
                          std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    std::vector<std::string> m_lines;
};

// A virtual clock: each pause is noted and passes at once.
asio::awaitable<bool> note_pause(std::vector<std::chrono::milliseconds>* pauses, std::chrono::milliseconds d) {
    pauses->push_back(d);
    co_return true;
}

// Counts a run and gives the next scripted answer. The last answer is never removed, so a script
// with one failure fails on each run, while a time-out followed by 7 fails once and then gives 7.
// The script must hold at least one answer, since front() is undefined on an empty deque.
template <class T> asio::awaitable<Result<T>> next_answer(std::deque<Result<T>>* script, int* runs) {
    ++*runs;
    auto answer = script->front();
    if (script->size() > 1) script->pop_front();
    co_return answer;
}

class Retry : public ::testing::Test {
protected:
    Retry() : m_sink(std::make_shared<LevelSink>()) {
        m_logger = quillmoor::support::log::get("quillmoor_lib::network::retry");
        m_logger->sinks().push_back(m_sink);
        // Info must get through, because a confirmed operation is reported at that level and a
        // table expects the line.
        m_logger->set_level(spdlog::level::info);
    }
    // The logger may outlive the fixture, so the sink is taken off again. Shared pointers compare
    // by address, which removes just this one.
    ~Retry() override { std::erase(m_logger->sinks(), std::static_pointer_cast<spdlog::sinks::sink>(m_sink)); }

    // The sleeper holds the address of m_pauses, so it must not outlive the fixture; clearing the
    // vector between rows keeps it valid. note_pause is a free coroutine because its parameters
    // live in its own frame, while a coroutine lambda would read captures from a lambda object
    // that may be gone.
    Sleeper clock() {
        auto* pauses = &m_pauses;
        return [pauses](std::chrono::milliseconds d) { return note_pause(pauses, d); };
    }
    std::vector<std::string> logged() { return m_sink->lines(); }

    quillmoor::support::Runtime m_runtime{1, 1};
    std::vector<std::chrono::milliseconds> m_pauses;
    std::shared_ptr<LevelSink> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
};

using Ms = std::vector<std::chrono::milliseconds>;

// The expected values follow 500 ms times 2^(n-1), capped at 8000 ms: attempt 5 reaches the cap
// exactly with 500 * 16, and attempt 9 stays there instead of growing to 128000 ms.
TEST_F(Retry, PausesDoubleFromHalfASecondUpToEightSeconds) {
    EXPECT_EQ((Ms{pause_after(1), pause_after(2), pause_after(3), pause_after(4), pause_after(5), pause_after(9)}),
              (Ms{500ms, 1000ms, 2000ms, 4000ms, 8000ms, 8000ms}));
}

// One row for with_retry. A row has one pause fewer than runs, because the failure of the third
// attempt is returned without another wait.
struct PlainCase {
    const char* name;
    std::vector<Result<int>> answers;
    int runs;
    Ms pauses;
    std::vector<std::string> logs;
    Result<int> result;
};

TEST_F(Retry, RepeatsOnlyRetryableFailuresAtMostThreeTimes) {
    const auto busy = NetworkError::transient("busy");
    const std::vector<PlainCase> cases{
        {"three transient failures",
         {std::unexpected(busy)},
         3,
         {500ms, 1000ms},
         {"warning network op 'stat' transient failure (attempt 1): Temporary network error: busy",
          "warning network op 'stat' transient failure (attempt 2): Temporary network error: busy"},
         std::unexpected(busy)},
        {"rejected credentials end at once",
         {std::unexpected(NetworkError::authentication_failed("no"))},
         1,
         {},
         {},
         std::unexpected(NetworkError::authentication_failed("no"))},
        {"a time-out then success",
         {std::unexpected(NetworkError::timed_out("read")), 7},
         2,
         {500ms},
         {"warning network op 'stat' transient failure (attempt 1): The operation timed out: read"},
         7},
        {"a transient failure then a final one",
         {std::unexpected(busy), std::unexpected(NetworkError::not_found("/a"))},
         2,
         {500ms},
         {"warning network op 'stat' transient failure (attempt 1): Temporary network error: busy"},
         std::unexpected(NetworkError::not_found("/a"))},
    };
    for (const auto& c : cases) {
        m_pauses.clear();
        // The sink collects for the whole test, so this row's own lines are those after this
        // index.
        const auto before = logged().size();
        std::deque<Result<int>> script(c.answers.begin(), c.answers.end());
        int runs = 0;
        auto result = block_on(m_runtime, with_retry(
                                              "stat", [&] { return next_answer(&script, &runs); }, clock()));
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(m_pauses, c.pauses) << c.name;
        auto lines = logged();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.logs) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST_F(Retry, EveryKindButTimeoutsAndTransientsIsFinal) {
    // Walks the enum by number, so Other has to stay the last enumerator for every kind to be
    // covered.
    for (int k = 0; k <= static_cast<int>(K::Other); ++k) {
        const auto kind = static_cast<K>(k);
        std::deque<Result<int>> script{std::unexpected(NetworkError{kind, "m"})};
        int runs = 0;
        block_on(m_runtime, with_retry(
                                "enumerate", [&] { return next_answer(&script, &runs); }, clock()));
        // The script repeats its single failure, so a retryable kind uses up its three attempts
        // and a final kind stops after one.
        const bool retried = kind == K::TimedOut || kind == K::Transient;
        EXPECT_EQ(runs, retried ? 3 : 1) << kind_name(kind);
    }
}

TEST_F(Retry, TheProgramsPauseIsATimerThatCompletes) {
    EXPECT_TRUE(block_on(m_runtime, quillmoor::network::retry::timer_sleeper()(1ms)));
}

TEST_F(Retry, AnInterruptedPauseEndsWithTheLastFailure) {
    std::deque<Result<int>> script{std::unexpected(NetworkError::transient("x"))};
    int runs = 0;
    // A pause that answers false was cut short: with_retry then makes no second run and returns
    // the failure it already has.
    Sleeper cancelled = [](std::chrono::milliseconds) -> asio::awaitable<bool> { co_return false; };
    auto result = block_on(m_runtime, with_retry(
                                          "stat", [&] { return next_answer(&script, &runs); }, cancelled));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(result, Result<int>(std::unexpected(NetworkError::transient("x"))));
}

// One row for with_confirmed_retry, used where a lost answer leaves open whether the server did
// the work. A probe answer of true means already applied, false means not applied.
struct ConfirmedCase {
    const char* name;
    std::vector<Result<void>> answers;
    std::vector<Result<bool>> probe_answers;
    int runs;
    int probes;
    Ms pauses;
    std::vector<std::string> logs;
    Result<void> result;
};

// Each retryable failure costs one pause and one probe, and a false probe is what allows another
// run. "never applied" therefore has three pauses for three runs: unlike with_retry, the last
// failure is also followed by 2000 ms and a probe, as the work may still have been done. A failing
// probe ends the attempts; its own error is logged, not returned.
TEST_F(Retry, ConfirmedRetryAsksTheShareBeforeRepeating) {
    const auto lost = NetworkError::timed_out("read");
    const auto warn = [](int n) {
        return "warning network op 'rename' transient failure (attempt " + std::to_string(n) +
               "): The operation timed out: read";
    };
    const std::vector<ConfirmedCase> cases{
        {"done by the server although the answer was lost",
         {std::unexpected(lost)},
         {true},
         1,
         1,
         {500ms},
         {warn(1), "info network op 'rename' confirmed applied after transient failure"},
         {}},
        {"never applied",
         {std::unexpected(lost)},
         {false},
         3,
         3,
         {500ms, 1000ms, 2000ms},
         {warn(1), warn(2), warn(3)},
         std::unexpected(lost)},
        {"not applied, then the second run succeeds",
         {std::unexpected(lost), Result<void>{}},
         {false},
         2,
         1,
         {500ms},
         {warn(1)},
         {}},
        {"a failing probe keeps the operation's own error",
         {std::unexpected(lost)},
         {std::unexpected(NetworkError::unreachable("gone"))},
         1,
         1,
         {500ms},
         {warn(1),
          "warning network op 'rename' state probe failed after transient error: Cannot reach the server: gone"},
         std::unexpected(lost)},
        {"a final failure is not probed",
         {std::unexpected(NetworkError::already_exists("/b"))},
         {true},
         1,
         0,
         {},
         {},
         std::unexpected(NetworkError::already_exists("/b"))},
    };
    for (const auto& c : cases) {
        m_pauses.clear();
        const auto before = logged().size();
        std::deque<Result<void>> script(c.answers.begin(), c.answers.end());
        std::deque<Result<bool>> probe_script(c.probe_answers.begin(), c.probe_answers.end());
        int runs = 0, probes = 0;
        auto result = block_on(m_runtime, with_confirmed_retry(
                                              "rename", [&] { return next_answer(&script, &runs); },
                                              [&] { return next_answer(&probe_script, &probes); }, clock()));
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(probes, c.probes) << c.name;
        EXPECT_EQ(m_pauses, c.pauses) << c.name;
        auto lines = logged();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.logs) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

// "Not found" counts as done, because the entry is absent as wanted. In the second row the first
// call times out, the repeat finds nothing, and the result is success after two calls. A refusal
// still comes back as an error after one.
TEST_F(Retry, IdempotentDeleteTakesAnEntryAlreadyGoneAsSuccess) {
    struct Case {
        const char* name;
        std::vector<Result<void>> answers;
        int calls;
        Result<void> result;
    };
    const std::vector<Case> cases{
        {"nothing there", {std::unexpected(NetworkError::not_found("/x"))}, 1, {}},
        {"first attempt removed it but its answer was lost",
         {std::unexpected(NetworkError::timed_out("t")), std::unexpected(NetworkError::not_found("/x"))},
         2,
         {}},
        {"refused",
         {std::unexpected(NetworkError::permission_denied("/x"))},
         1,
         std::unexpected(NetworkError::permission_denied("/x"))},
        {"deleted", {Result<void>{}}, 1, {}},
    };
    for (const auto& c : cases) {
        quillmoor::network::types::ProtocolDescriptor d;
        d.id = "fake";
        // A new connector for each row, so that calls and scripted answers of one row do not run
        // into the next.
        auto fake = std::make_shared<quillmoor::testing::FakeConnector>(d);
        fake->script_deletes(c.answers);
        auto result = block_on(m_runtime, delete_idempotent(fake, {}, "/x", clock()));
        EXPECT_EQ(fake->delete_calls(), c.calls) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

} // namespace
