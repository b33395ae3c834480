/*
 * Works out how long to wait after a failed share call, does the waiting and writes the log lines.
 * The retry templates in the header call pause_for, then the Sleeper, whose default is
 * timer_pause. delete_idempotent runs a connector's delete through with_retry.
 */
#include "network/retry/retry.hpp"

#include <algorithm>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include "support/log.hpp"

namespace quillmoor::network::retry {

namespace {

// The stop may come from any thread; the timer is only touched on its executor.
asio::awaitable<bool> timer_pause(std::chrono::milliseconds duration, std::stop_token stop) {
    auto executor = co_await asio::this_coro::executor;
    // Shared, because the posted cancel may run after this coroutine has ended and must still find
    // a live timer.
    auto timer = std::make_shared<asio::steady_timer>(executor, duration);
    std::stop_callback on_stop(stop, [timer, executor] { asio::post(executor, [timer] { timer->cancel(); }); });
    // Tested after the callback is in place: an earlier stop returns here, a later one posts the
    // cancel.
    if (stop.stop_requested()) co_return false;
    asio::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // The token is tested too, since the timer may run out just as the stop arrives, leaving ec
    // clear.
    co_return !ec && !stop.stop_requested();
}

} // namespace

Sleeper timer_sleeper(std::stop_token stop) {
    return [stop](std::chrono::milliseconds duration) { return timer_pause(duration, stop); };
}

std::chrono::milliseconds pause_after(int failed_attempt) {
    // Attempts 1, 2 and 3 give 0, 1 and 2 doublings: 500, 1000 and 2000 ms. From attempt 5 on it
    // stays at 8000 ms.
    const int doublings = std::clamp(failed_attempt - 1, 0, 4);
    return std::chrono::milliseconds(500) * (1 << doublings);
}

std::optional<std::chrono::milliseconds> pause_for(int failed_attempt, const NetworkError& error) {
    auto backoff = pause_after(failed_attempt);
    if (!error.retry_after) return backoff;
    // After attempt 1, a Retry-After of 3 s gives 3000 ms, 0 s leaves the 500 ms backoff, and 9 s
    // gives no pause.
    auto asked = std::chrono::duration_cast<std::chrono::milliseconds>(*error.retry_after);
    if (asked > MAX_PAUSE) return std::nullopt;
    return std::max(backoff, asked);
}

namespace detail {

std::shared_ptr<spdlog::logger> retry_log() { return support::log::get("quillmoor_lib::network::retry"); }

void log_transient(std::string_view label, int attempt, const NetworkError& error) {
    retry_log()->warn("network op '{}' transient failure (attempt {}): {}", label, attempt, error.display());
}

void log_confirmed(std::string_view label) {
    retry_log()->info("network op '{}' confirmed applied after transient failure", label);
}

void log_probe_failed(std::string_view label, const NetworkError& error) {
    retry_log()->warn("network op '{}' state probe failed after transient error: {}", label, error.display());
}

NetworkError with_wait_asked(NetworkError error) {
    // Needs retry_after to be set. The callers come here only when pause_for answered none, which
    // implies it.
    error.message += fmt::format(" (the server asks to wait {} s before trying again)", error.retry_after->count());
    return error;
}

} // namespace detail

asio::awaitable<Result<void>> delete_idempotent(std::shared_ptr<connector::NetworkConnector> connector,
                                                connector::ConnectionContext context, std::string path, Sleeper sleep) {
    // The references point into this coroutine's frame, which outlives the awaited run. Each
    // attempt copies context and path, so a repeat finds them whole.
    auto attempt = [&] { return connector->delete_entry(context, path); };
    auto run = with_retry("delete", attempt, std::move(sleep));
    Result<void> result = co_await std::move(run);
    if (!result && result.error().kind == types::NetworkErrorKind::NotFound) co_return Result<void>{};
    co_return result;
}

} // namespace quillmoor::network::retry
