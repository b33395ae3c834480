#include <memory>

#include "indexer/source_sync/index_writes.hpp"
#include "indexer/source_sync/progress_events.hpp"
#include "indexer/source_sync/streamed_chunks.hpp"
#include "indexer/source_sync/walk_stall.hpp"
#include "indexer/source_sync/walk_wait.hpp"
#include "persistence/files/load_indexes.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::indexer::source_sync::detail {

namespace {

// The generation a first index stamps.
constexpr std::int64_t FIRST_GENERATION = 1;

using persistence::files::SetAsideIndexes;

// A catalogue that cannot set its indexes aside loads with them in place.
asio::awaitable<SetAsideIndexes> set_indexes_aside(RunContext& run) {
    auto setting =
        run_step(*run.services.blocking, "Index set-aside", [&run]() -> std::expected<SetAsideIndexes, std::string> {
            auto set_aside = persistence::files::set_aside_files_indexes(run.services.db);
            if (!set_aside) return std::unexpected(set_aside.error().display());
            return std::move(*set_aside);
        });
    auto set_aside = co_await std::move(setting);
    if (set_aside) co_return std::move(*set_aside);
    support::log::get(LOG_TARGET)
        ->warn("First index of source {} keeps its indexes during the load: {}", run.request.source_id,
               set_aside.error());
    co_return SetAsideIndexes{};
}

// Whatever the load's outcome (a cancel or a failed write included), so
// that the rows it left are indexed as before.
asio::awaitable<std::expected<void, std::string>> rebuild_indexes(RunContext& run, const SetAsideIndexes& set_aside) {
    if (set_aside.names.empty()) co_return std::expected<void, std::string>{};
    auto building =
        run_step(*run.services.blocking, "Index rebuild", [&run, &set_aside]() -> std::expected<void, std::string> {
            auto built = persistence::files::rebuild_files_indexes(run.services.db, set_aside);
            if (!built) return std::unexpected(built.error().display());
            return {};
        });
    auto built = co_await std::move(building);
    co_return built;
}

asio::awaitable<PhaseResult> load_streamed_chunks(RunContext& run) {
    auto channel = std::make_shared<ChunkChannel>(CHUNKS_IN_FLIGHT);
    auto monitor = std::make_shared<walker::WalkMonitor>();
    auto walk = start_streaming_walk(run, channel, monitor, {});
    auto insert = [&run](ChunkGroup& group) {
        return insert_file_chunks_into_db(
            run.services.db, run.request.source_id, group.first(), [&group] { return group.next(); }, FIRST_GENERATION);
    };
    std::uint64_t inserted_so_far = 0;
    auto report = [&run, &inserted_so_far](const std::vector<std::size_t>& sizes) {
        for (auto size : sizes) {
            inserted_so_far += size;
            emit_progress(*run.services.emitter, progress_of(run.request.source_id, inserted_so_far));
        }
    };
    auto inserting = write_streamed_chunks(run, channel, monitor, "Insert", insert, report);
    auto inserted = co_await std::move(inserting);
    channel->close_receiver();
    // A stall or a failed write leaves the walk to end by itself at its next hand-off.
    if (!inserted) co_return std::unexpected(inserted.error());
    auto walk_end = await_walk_end(std::move(walk));
    auto walked = co_await std::move(walk_end);
    if (run.cancelled()) co_return std::unexpected(CANCELLED);
    if (!walked) co_return std::unexpected(walked.error());
    // A walk told to stop returns what it had; its directory list is partial.
    if (monitor->stop_requested()) co_return std::unexpected(stall_message(walk_stall_timeout()));
    if (run.root_left()) co_return std::unexpected(ROOT_LEFT_DURING_WALK);
    co_return WrittenTree{*inserted, std::move(walked->directories)};
}

} // namespace

// Into an empty catalogue, the load writes the rows with the unique key
// alone and the other indexes are built after it, before the run reports
// its end: the source shows as indexing until then, and reads meanwhile
// take plans without those indexes.
asio::awaitable<PhaseResult> walk_and_stream_insert(RunContext& run) {
    auto setting = set_indexes_aside(run);
    auto set_aside = co_await std::move(setting);
    auto loading = load_streamed_chunks(run);
    auto loaded = co_await std::move(loading);
    auto rebuilding = rebuild_indexes(run, set_aside);
    auto rebuilt = co_await std::move(rebuilding);
    if (loaded && !rebuilt) co_return std::unexpected(rebuilt.error());
    co_return loaded;
}

} // namespace quillmoor::indexer::source_sync::detail
