#include "maintenance/background_job.hpp"

#include <exception>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::persistence::jobs {

namespace {

// The job arrives by value through co_spawn, which g++ 12 handles (only a
// by-value argument of a coroutine awaited in place is destroyed twice).
asio::awaitable<void> run_on_pool(support::Runtime& runtime, std::function<void()> job) {
    try {
        co_await runtime.run_blocking(std::move(job));
    } catch (const std::exception& e) {
        support::log::get("quillmoor_lib::persistence")->error("background job failed: {}", e.what());
    }
}

} // namespace

void start_background_job(support::Runtime& runtime, std::function<void()> job,
                          const std::function<void(const std::string&)>& failed) {
    try {
        asio::co_spawn(runtime.executor(), run_on_pool(runtime, std::move(job)), asio::detached);
    } catch (const std::exception& e) {
        failed(std::string("failed to start the job: ") + e.what());
    }
}

void run_guarded(std::string_view log_target, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::system_error& e) {
        support::log::get(log_target)->error("{}", e.what());
    }
}

} // namespace quillmoor::persistence::jobs
