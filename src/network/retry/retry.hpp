#pragma once

// Repeats share calls that fail for reasons that go away by themselves (a
// time-out, a dropped connection, a busy server): at most three runs, with
// pauses of 500 ms and then 1 s. An operation that must not simply run again
// (a rename whose answer was lost may have happened) asks the share first,
// through a probe, whether it took effect.
//
//   auto entry = co_await with_retry("stat", [&] { return connector.stat(ctx, path); });
//
// Each wrapped call carries one of the labels the log lines name ("stat",
// "rename", "enumerate", ...). The pause is a Sleeper so tests can run it on
// a virtual clock; the program's default waits on an Asio timer, which a
// cancelled task or a requested stop leaves at once (the call then ends
// with its last failure). A busy server's Retry-After lengthens a pause up
// to MAX_PAUSE.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <spdlog/logger.h>

#include "network/connector/connector.hpp"
#include "network/types/error.hpp"

namespace quillmoor::network::retry {

using types::NetworkError;
using types::Result;

// Runs of an operation per call.
inline constexpr int MAX_ATTEMPTS = 3;

// Waits for the duration; answers false when the wait was cut short (cancelled).
using Sleeper = std::function<asio::awaitable<bool>(std::chrono::milliseconds)>;

// The real pause: a steady timer on the awaiting coroutine's executor,
// cut short (answering false) once `stop` is requested.
Sleeper timer_sleeper(std::stop_token stop = {});

// The longest pause between two attempts.
inline constexpr std::chrono::milliseconds MAX_PAUSE{8000};

// The pause after failed attempt n (from 1): 500 ms doubled n - 1 times, the doubling capped at 2^4.
std::chrono::milliseconds pause_after(int failed_attempt);

// The pause after failed attempt n with this error: the server's
// Retry-After when it asks for longer than the doubling, up to MAX_PAUSE;
// none when it asks for more than MAX_PAUSE, since an attempt sooner than
// it asked would only be refused again.
std::optional<std::chrono::milliseconds> pause_for(int failed_attempt, const NetworkError& error);

namespace detail {
std::shared_ptr<spdlog::logger> retry_log();
void log_transient(std::string_view label, int attempt, const NetworkError& error);
void log_confirmed(std::string_view label);
void log_probe_failed(std::string_view label, const NetworkError& error);
// The error a call ends with when the server asks to wait past MAX_PAUSE.
NetworkError with_wait_asked(NetworkError error);
} // namespace detail

// Runs `operation` (which starts one fresh connector call per invocation)
// until it succeeds, fails for good, or has failed retryably three times;
// answers that last result unchanged.
template <class Op, class R = typename std::invoke_result_t<Op&>::value_type>
asio::awaitable<R> with_retry(std::string label, Op operation, Sleeper sleep = timer_sleeper()) {
    for (int attempt = 1;; ++attempt) {
        // Named first: g++ 12 may destroy a temporary of a co_await expression twice.
        auto call = operation();
        R result = co_await std::move(call);
        if (result || !result.error().is_retryable() || attempt >= MAX_ATTEMPTS) co_return result;
        auto wait = pause_for(attempt, result.error());
        if (!wait) co_return std::unexpected(detail::with_wait_asked(std::move(result).error()));
        detail::log_transient(label, attempt, result.error());
        auto pause = sleep(*wait);
        if (!co_await std::move(pause)) co_return result;
    }
}

// For operations without a value whose lost answer may hide a success:
// after each retryable failure (the third included) it pauses and runs
// `probe`, which answers whether the change took effect. Applied is
// success; a failing probe ends the call with the operation's own error.
template <class Op, class Probe> asio::awaitable<Result<void>>
with_confirmed_retry(std::string label, Op operation, Probe probe, Sleeper sleep = timer_sleeper()) {
    for (int attempt = 1;; ++attempt) {
        auto call = operation();
        Result<void> result = co_await std::move(call);
        if (result || !result.error().is_retryable()) co_return result;
        // The probe still runs: the change may have happened all the same.
        auto wait = pause_for(attempt, result.error());
        if (!wait) result = std::unexpected(detail::with_wait_asked(std::move(result).error()));
        detail::log_transient(label, attempt, result.error());
        auto pause = sleep(wait.value_or(pause_after(attempt)));
        if (!co_await std::move(pause)) co_return result;
        auto check = probe();
        Result<bool> applied = co_await std::move(check);
        if (!applied) {
            detail::log_probe_failed(label, applied.error());
            co_return result;
        }
        if (*applied) {
            detail::log_confirmed(label);
            co_return Result<void>{};
        }
        if (attempt >= MAX_ATTEMPTS || !wait) co_return result;
    }
}

// Deletes a remote file or folder under with_retry ("delete"); a final
// NotFound (gone already, perhaps by an attempt whose answer was lost) is success.
asio::awaitable<Result<void>> delete_idempotent(std::shared_ptr<connector::NetworkConnector> connector,
                                                connector::ConnectionContext context, std::string path,
                                                Sleeper sleep = timer_sleeper());

} // namespace quillmoor::network::retry
