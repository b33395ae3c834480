#include <memory>

#include "indexer/source_sync/chunk_channel.hpp"
#include "indexer/source_sync/chunk_group.hpp"
#include "indexer/source_sync/index_writes.hpp"
#include "indexer/source_sync/progress_events.hpp"
#include "indexer/source_sync/run_internals.hpp"
#include "indexer/source_sync/walk_stall.hpp"
#include "indexer/source_sync/walk_wait.hpp"
#include "indexer/walker/walker.hpp"
#include "support/events.hpp"

namespace quillmoor::indexer::source_sync::detail {

namespace {

// Chunks waiting between the walk and the writes.
constexpr std::size_t CHUNKS_IN_FLIGHT = 4;
// The generation a first index stamps.
constexpr std::int64_t FIRST_GENERATION = 1;

using WalkResult = std::expected<walker::WalkOutcome, std::string>;

// Tells the run that no more chunks come, however the walk ends.
struct SenderCloser {
    std::shared_ptr<ChunkChannel> channel;
    ~SenderCloser() { channel->close_sender(); }
};

// The streaming walk job: each chunk goes into the channel, waiting while it
// is full; once the run stops receiving the walk ends with "Channel closed".
WalkTask<WalkResult> start_streaming_walk(const RunContext& run, std::shared_ptr<ChunkChannel> channel,
                                          std::shared_ptr<walker::WalkMonitor> monitor) {
    return WalkTask<WalkResult>::start(*run.services.blocking, [request = run.request, hidden = run.include_hidden,
                                                                channel, monitor, cancelled = run.services.cancelled,
                                                                hook = run.services.directory_hook] {
        SenderCloser closer{channel};
        walker::DirectoryWalker walker(request.ignore_patterns, hidden);
        if (hook) walker.set_directory_hook(hook);
        auto forward = [&](Chunk chunk) -> std::expected<void, std::string> {
            if (!channel->send(std::move(chunk))) return std::unexpected("Channel closed");
            return {};
        };
        return walker.walk_chunked(request.root_path, walker::CHUNK_SIZE, forward, cancelled, monitor);
    });
}

// Writes chunks as they come; the running total, or the message the run ends
// with. Stops receiving (which stops the walk) on any early end.
asio::awaitable<std::expected<std::uint64_t, std::string>>
insert_streamed_chunks(RunContext& run, std::shared_ptr<ChunkChannel> channel,
                       std::shared_ptr<walker::WalkMonitor> monitor) {
    auto timeout = walk_stall_timeout();
    std::uint64_t total = 0;
    for (;;) {
        auto next = recv_chunk_or_stall(channel, monitor, timeout);
        auto receipt = co_await std::move(next);
        if (receipt.kind == ChunkReceipt::Kind::Ended) co_return total;
        if (receipt.kind == ChunkReceipt::Kind::TimedOut) co_return std::unexpected(stall_message(timeout));
        if (run.cancelled()) co_return total; // the chunk is dropped unwritten
        ChunkGroup group(
            std::move(receipt.chunk),
            [channel] {
                bool ended = false;
                return channel->try_receive(ended);
            },
            run.services.cancelled, total == 0);
        auto insert = run_step(*run.services.blocking, "Insert", [&run, &group] {
            return insert_file_chunks_into_db(run.services.db, run.request.source_id, group.first(),
                                              [&group] { return group.next(); }, FIRST_GENERATION);
        });
        auto written = co_await std::move(insert);
        if (!written) co_return std::unexpected(written.error());
        for (auto size : group.sizes()) {
            total += size;
            emit_progress(*run.services.emitter, progress_of(run.request.source_id, total));
        }
        co_await yield_once();
    }
}

} // namespace

asio::awaitable<PhaseResult> walk_and_stream_insert(RunContext& run) {
    auto channel = std::make_shared<ChunkChannel>(CHUNKS_IN_FLIGHT);
    auto monitor = std::make_shared<walker::WalkMonitor>();
    auto walk = start_streaming_walk(run, channel, monitor);
    auto inserting = insert_streamed_chunks(run, channel, monitor);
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
    co_return WrittenTree{*inserted, std::move(walked->directories)};
}

} // namespace quillmoor::indexer::source_sync::detail
