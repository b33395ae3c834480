#include "maintenance/maintenance_task.hpp"

#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>

#include "maintenance/space_reclaim.hpp"
#include "persistence/db/catalogue_copies.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/log_mark.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::persistence::maintenance {

namespace {

using Clock = std::chrono::steady_clock;

// The note of the log the run now writes, and the recent copy of the
// catalogue that a damaged file can be replaced with.
DbResult<bool> keep_copy_and_mark(const std::filesystem::path& catalogue) {
    store::mark_log_running(catalogue);
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return store::keep_recent_copy(catalogue, now.count());
}

// Takes the handle by reference and copies it here: a by-value argument of
// a coroutine awaited in place is destroyed twice by g++ 12.
asio::awaitable<void> run_one_pass(support::Runtime& runtime, const store::Database& db) {
    auto log = support::log::get("quillmoor_lib");
    try {
        auto job = [copy = db] { return store::run_periodic_maintenance(copy); };
        auto done = co_await runtime.run_blocking(std::move(job));
        if (!done) log->warn("periodic DB maintenance failed: {}", done.error().display());
        auto copy_job = [path = db.path()] { return keep_copy_and_mark(path); };
        auto kept = co_await runtime.run_blocking(std::move(copy_job));
        if (!kept) log->warn("Could not keep a copy of the catalogue: {}", kept.error().display());
    } catch (const std::exception& e) {
        log->warn("periodic DB maintenance task panicked: {}", e.what());
    }
}

// A pass that outlasts an interval makes the ticks it covered lapse rather
// than run back to back; the next tick stays on the schedule's grid.
Clock::time_point next_tick_after(Clock::time_point tick, std::chrono::milliseconds interval) {
    auto now = Clock::now();
    do tick += interval;
    while (tick <= now && interval.count() > 0);
    return tick;
}

asio::awaitable<void> maintenance_loop(support::Runtime& runtime, store::Database db, MaintenanceSchedule schedule) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto tick = Clock::now() + schedule.first_delay;
    for (;;) {
        timer.expires_at(tick);
        std::error_code waited;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, waited));
        if (waited == asio::error::operation_aborted) co_return;
        co_await run_one_pass(runtime, db);
        tick = next_tick_after(tick, schedule.interval);
    }
}

} // namespace

void spawn_periodic_maintenance(support::Runtime& runtime, const store::Database& db, MaintenanceSchedule schedule) {
    asio::co_spawn(runtime.executor(), maintenance_loop(runtime, db, schedule), asio::detached);
}

} // namespace quillmoor::persistence::maintenance
