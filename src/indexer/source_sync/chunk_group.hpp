#pragma once

// The chunks one write transaction of an index run takes. Every commit
// rewrites the touched leaf pages of each files index, so chunks that are
// ready may go into one transaction. The group commits as soon as another
// caller waits for the writer (its small write then waits for one chunk at
// most), once its hold is spent (progress stays prompt), and at the next
// chunk after a cancel.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "indexer/source_sync/chunk_channel.hpp"

namespace quillmoor::indexer::source_sync {

// The longest an index run's transaction keeps taking chunks. Measured on a
// million files, holds of 30 and 80 ms sped a first index up on an idle
// machine only, while a small write queued behind a grouped commit waited
// 230 to 450 ms (against about 130 ms with one chunk per transaction): each
// chunk commits alone until a group pays without that wait.
inline constexpr std::chrono::milliseconds INDEX_WRITE_HOLD{0};

class ChunkGroup {
public:
    // Hands out the next chunk when one is ready at once, otherwise none.
    using TakeReady = std::function<std::optional<Chunk>()>;

    // `commit_now`: the run was cancelled or another writer waits.
    // `hold`: how long the group keeps taking chunks.
    // `alone`: the group is the first chunk only (a run's first write commits
    // on its own, so its first rows and progress come without delay).
    ChunkGroup(Chunk first, TakeReady take, std::function<bool()> commit_now, std::chrono::milliseconds hold,
               bool alone);

    // The first chunk; starts the hold.
    std::span<const walker::FileEntry> first();
    // The next chunk for the same transaction, or none to commit.
    std::optional<std::span<const walker::FileEntry>> next();
    // The sizes of the chunks taken, in order.
    std::vector<std::size_t> sizes() const;

private:
    std::deque<Chunk> m_chunks;
    TakeReady m_take;
    std::function<bool()> m_commit_now;
    std::chrono::milliseconds m_hold;
    bool m_alone;
    std::chrono::steady_clock::time_point m_started;
};

} // namespace quillmoor::indexer::source_sync
