/*
 * Adds a test command that waits for a requested time and then echoes a value, with the wait
 * suspending a coroutine instead of blocking a thread.
 */
#include "shell/late_answers.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace quillmoor::shell {

namespace {

constexpr std::uint32_t LONGEST_DELAY_MS = 60'000;

asio::awaitable<CommandOutput> answer_later(CommandCall call) {
    auto delay = call.arg<std::uint32_t>("delayMs");
    if (!delay) co_return std::unexpected(delay.error());
    // Exactly 60000 is still accepted; 60001 is refused.
    if (*delay > LONGEST_DELAY_MS) co_return std::unexpected(call.invalid_args("delayMs", "longer than a minute"));
    // A call without "value" answers null.
    nlohmann::ordered_json value = call.args().contains("value") ? call.args()["value"] : nullptr;
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(*delay));
    asio::error_code ignored;
    // A timer error is redirected, not thrown, so the answer goes out even if the wait ends early.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_return value;
}

} // namespace

void register_late_answer_command(CommandRegistry& registry) {
    // Being set is enough, whatever the variable holds.
    if (!std::getenv("QUILLMOOR_E2E")) return;
    registry.add_async("e2e_answer_later", answer_later);
}

} // namespace quillmoor::shell
