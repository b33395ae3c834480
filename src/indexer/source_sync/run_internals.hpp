#pragma once

// Pieces shared by the two modes of an index run (not for other callers).

#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "indexer/source_sync/index_run.hpp"
#include "indexer/walker/entries.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::indexer::source_sync::detail {

inline constexpr const char* LOG_TARGET = "quillmoor_lib::indexer::source_sync";

// One run's inputs and the preference read before its walk.
struct RunContext {
    IndexServices services;
    IndexRequest request;
    bool include_hidden = false;
    // The root folder the run began with: a walk of a root moved or removed
    // meanwhile saw only part of it.
    dev_t root_device = 0;
    ino_t root_inode = 0;

    bool cancelled() const { return services.cancelled && services.cancelled(); }
    // A grouped write commits now: the run is to stop or another writer waits.
    bool commit_now() const { return cancelled() || services.db.writer_wanted(); }
    bool root_left() const {
        auto now = platform::sys::file_status(request.root_path, platform::sys::Follow::Links);
        return !now || now->st_dev != root_device || now->st_ino != root_inode;
    }
};

// The run's result text when the root folder was moved or removed during its walk.
inline constexpr const char* ROOT_LEFT_DURING_WALK =
    "The folder was moved or removed while it was being indexed; index it again once it is back";

// What a finished walk-and-write phase hands to the finishing steps.
struct WrittenTree {
    std::uint64_t file_count = 0;
    std::vector<walker::DirectoryEntry> directories;
    // The walk missed part of the tree: stored folders it did not report
    // stay, as the file rows below them do.
    bool keep_unwalked_folders = false;
};

using PhaseResult = std::expected<WrittenTree, std::string>;

// The body of one blocking step. A plain coroutine, not a lambda: its
// arguments live in its own frame (g++ 12 mishandles lambda-coroutine captures).
template <class F, class R = std::invoke_result_t<F>> asio::awaitable<R> guarded_step(F work, std::string step) {
    try {
        co_return work();
    } catch (const std::exception& e) {
        co_return R(std::unexpected(fmt::format("{} task failed: {}", step, e.what())));
    } catch (...) {
        co_return R(std::unexpected(fmt::format("{} task failed: it stopped abnormally", step)));
    }
}

// Runs `work` (returning std::expected<T, std::string>) as one job on the
// blocking pool. A job that throws gives "{step} task failed: {cause}"; the
// job's own error passes through unchanged.
//
// Not a coroutine, and callers name the awaitable before awaiting it
// (`auto step = run_step(...); co_await std::move(step);`): g++ 12 may destroy
// a temporary of a co_await expression twice.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_step(asio::thread_pool& pool, std::string_view step, F work) {
    return asio::co_spawn(pool.get_executor(), guarded_step(std::move(work), std::string(step)), asio::use_awaitable);
}

// Lets other tasks of the runtime go first once.
inline asio::awaitable<void> yield_once() {
    auto executor = co_await asio::this_coro::executor;
    co_await asio::post(executor, asio::use_awaitable);
}

asio::awaitable<PhaseResult> walk_and_stream_insert(RunContext& run);
asio::awaitable<PhaseResult> walk_then_reconcile_and_insert(RunContext& run);

} // namespace quillmoor::indexer::source_sync::detail
