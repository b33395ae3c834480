#pragma once

// The chunks one write transaction of an index run takes. Every commit
// rewrites the touched leaf pages of each files index, so chunks that are
// ready go into one transaction; the writer is still handed on at least every
// WRITE_HOLD, so another command's small write never waits long, and a
// cancel stops the group at the next chunk.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "indexer/source_sync/chunk_channel.hpp"

namespace quillmoor::indexer::source_sync {

// The longest a grouped transaction keeps taking chunks.
inline constexpr std::chrono::milliseconds WRITE_HOLD{80};

class ChunkGroup {
public:
    // Hands out the next chunk when one is ready at once, otherwise none.
    using TakeReady = std::function<std::optional<Chunk>()>;

    // `alone`: the group is the first chunk only (a run's first write commits
    // on its own, so its first rows and progress come without delay).
    ChunkGroup(Chunk first, TakeReady take, std::function<bool()> cancelled, bool alone);

    // The first chunk; starts the hold.
    std::span<const walker::FileEntry> first();
    // The next chunk for the same transaction, or none to commit.
    std::optional<std::span<const walker::FileEntry>> next();
    // The sizes of the chunks taken, in order.
    std::vector<std::size_t> sizes() const;

private:
    std::deque<Chunk> m_chunks;
    TakeReady m_take;
    std::function<bool()> m_cancelled;
    bool m_alone;
    std::chrono::steady_clock::time_point m_started;
};

} // namespace quillmoor::indexer::source_sync
