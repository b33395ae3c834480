#pragma once

// Both modes of an index run write the walk's chunks as they come: the walk
// runs ahead by a few chunks at most, so what it found is never all held at
// once, and the writes take chunks in groups (see chunk_group.hpp).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "indexer/source_sync/chunk_channel.hpp"
#include "indexer/source_sync/chunk_group.hpp"
#include "indexer/source_sync/run_internals.hpp"
#include "indexer/source_sync/walk_task.hpp"
#include "indexer/walker/walker.hpp"

namespace quillmoor::indexer::source_sync::detail {

// Chunks waiting between the walk and the writes.
inline constexpr std::size_t CHUNKS_IN_FLIGHT = 4;

using WalkResult = std::expected<walker::WalkOutcome, std::string>;

// Called on the walk's thread with each chunk, just before it is handed over.
using ChunkSeen = std::function<void(const Chunk&)>;

// The streaming walk job: each chunk goes into the channel, waiting while it
// is full; once the run stops receiving the walk ends with "Channel closed".
WalkTask<WalkResult> start_streaming_walk(const RunContext& run, std::shared_ptr<ChunkChannel> channel,
                                          std::shared_ptr<walker::WalkMonitor> monitor, ChunkSeen seen);

// Writes one group in one transaction, on the blocking pool.
using WriteGroup = std::function<std::expected<void, std::string>(ChunkGroup&)>;
// Called on the run's task once a group has committed, with its chunk sizes.
using GroupWritten = std::function<void(const std::vector<std::size_t>&)>;

// Writes chunks as they come; the number of files written, or the message
// the run ends with (`step` names a write that stopped abnormally). A cancel
// ends it with what was written (the chunk in hand is dropped unwritten).
asio::awaitable<std::expected<std::uint64_t, std::string>>
write_streamed_chunks(RunContext& run, std::shared_ptr<ChunkChannel> channel,
                      std::shared_ptr<walker::WalkMonitor> monitor, std::string_view step, WriteGroup write,
                      GroupWritten written);

} // namespace quillmoor::indexer::source_sync::detail
