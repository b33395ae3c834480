/*
 * Hands out a first chunk and then further ones for as long as the group may grow, keeping them
 * all. first() must be called before next(), as it starts the hold time that next() measures.
 */
#include "indexer/source_sync/chunk_group.hpp"

namespace quillmoor::indexer::source_sync {

ChunkGroup::ChunkGroup(Chunk first, TakeReady take, std::function<bool()> commit_now, std::chrono::milliseconds hold,
                       bool alone)
    : m_take(std::move(take)), m_commit_now(std::move(commit_now)), m_hold(hold), m_alone(alone) {
    m_chunks.push_back(std::move(first));
}

std::span<const walker::FileEntry> ChunkGroup::first() {
    m_started = std::chrono::steady_clock::now();
    return m_chunks.front();
}

std::optional<std::span<const walker::FileEntry>> ChunkGroup::next() {
    if (m_alone || std::chrono::steady_clock::now() - m_started >= m_hold) return std::nullopt;
    // Every reason to stop is tested before m_take, so no chunk is taken and then left out of the
    // group.
    if (m_commit_now && m_commit_now()) return std::nullopt;
    auto chunk = m_take();
    if (!chunk) return std::nullopt;
    m_chunks.push_back(std::move(*chunk));
    return m_chunks.back();
}

std::vector<std::size_t> ChunkGroup::sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& chunk : m_chunks) sizes.push_back(chunk.size());
    return sizes;
}

} // namespace quillmoor::indexer::source_sync
