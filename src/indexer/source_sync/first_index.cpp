#include <memory>

#include "indexer/source_sync/index_writes.hpp"
#include "indexer/source_sync/progress_events.hpp"
#include "indexer/source_sync/streamed_chunks.hpp"
#include "indexer/source_sync/walk_stall.hpp"
#include "indexer/source_sync/walk_wait.hpp"
#include "support/events.hpp"

namespace quillmoor::indexer::source_sync::detail {

namespace {

// The generation a first index stamps.
constexpr std::int64_t FIRST_GENERATION = 1;

} // namespace

asio::awaitable<PhaseResult> walk_and_stream_insert(RunContext& run) {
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

} // namespace quillmoor::indexer::source_sync::detail
