/*
 * Couples a walk on the blocking pool with the writes of its chunks through one bounded channel.
 * The walk sends; the run's coroutine receives a chunk, wraps it in a group that can pull more,
 * and awaits its write as a pool job before it receives again. The walk ends the loop by closing
 * its side of the channel, while the caller must close the receiving side to release a walk that
 * is still sending.
 */
#include "indexer/source_sync/streamed_chunks.hpp"

#include "indexer/source_sync/walk_stall.hpp"

namespace quillmoor::indexer::source_sync::detail {

namespace {

// Tells the run that no more chunks come, however the walk ends.
struct SenderCloser {
    std::shared_ptr<ChunkChannel> channel;
    // Runs on a return and on an exception alike; without it the receiving loop would wait on
    // until it took the ended walk for a stall.
    ~SenderCloser() { channel->close_sender(); }
};

} // namespace

WalkTask<WalkResult> start_streaming_walk(const RunContext& run, std::shared_ptr<ChunkChannel> channel,
                                          std::shared_ptr<walker::WalkMonitor> monitor, ChunkSeen seen) {
    // The job owns copies and shared pointers, with no reference to `run`, because after a stall
    // or a failed write it may outlive the run.
    return WalkTask<WalkResult>::start(*run.services.blocking, [request = run.request, hidden = run.include_hidden,
                                                                channel, monitor, seen = std::move(seen),
                                                                cancelled = run.services.cancelled,
                                                                hook = run.services.directory_hook] {
        SenderCloser closer{channel};
        walker::DirectoryWalker walker(request.ignore_patterns, hidden);
        if (hook) walker.set_directory_hook(hook);
        auto forward = [&](Chunk chunk) -> std::expected<void, std::string> {
            // Must come before the send, which moves the chunk away.
            if (seen) seen(chunk);
            if (!channel->send(std::move(chunk))) return std::unexpected("Channel closed");
            return {};
        };
        return walker.walk_chunked(request.root_path, walker::CHUNK_SIZE, forward, cancelled, monitor);
    });
}

asio::awaitable<std::expected<std::uint64_t, std::string>>
write_streamed_chunks(RunContext& run, std::shared_ptr<ChunkChannel> channel,
                      std::shared_ptr<walker::WalkMonitor> monitor, std::string_view step, WriteGroup write,
                      GroupWritten written) {
    auto timeout = walk_stall_timeout();
    std::uint64_t total = 0;
    for (;;) {
        auto next = recv_chunk_or_stall(channel, monitor, timeout);
        auto receipt = co_await std::move(next);
        if (receipt.kind == ChunkReceipt::Kind::Ended) co_return total;
        if (receipt.kind == ChunkReceipt::Kind::TimedOut) co_return std::unexpected(stall_message(timeout));
        // Gives the total, not an error, so the caller has to check for cancellation itself.
        if (run.cancelled()) co_return total;
        ChunkGroup group(
            std::move(receipt.chunk),
            [channel] {
                // The flag is dropped here: the loop learns of the end from its next receive.
                bool ended = false;
                return channel->try_receive(ended);
            },
            [&run] { return run.commit_now(); }, INDEX_WRITE_HOLD, total == 0);
        // Capturing by reference holds because this frame, which owns both, stays suspended until
        // the job is done.
        auto writing = run_step(*run.services.blocking, step, [&write, &group] { return write(group); });
        auto done = co_await std::move(writing);
        if (!done) co_return std::unexpected(done.error());
        auto sizes = group.sizes();
        for (auto size : sizes) total += size;
        written(sizes);
        co_await yield_once();
    }
}

} // namespace quillmoor::indexer::source_sync::detail
