#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "index_fixtures.hpp"
#include "indexer/source_sync/chunk_group.hpp"

using namespace quillmoor::indexer::source_sync;
namespace qmt = quillmoor::testing;

namespace {

// A hold long enough for a loaded machine to take the ready chunks within it.
constexpr std::chrono::milliseconds HOLD{2000};

Chunk chunk_of(std::size_t files) { return Chunk(files, qmt::entry_at("/r/x")); }

// A supply of ready chunks of the given sizes; counts how many were taken.
struct Ready {
    std::vector<std::size_t> sizes;
    std::size_t taken = 0;
    ChunkGroup::TakeReady take() {
        return [this]() -> std::optional<Chunk> {
            if (taken >= sizes.size()) return std::nullopt;
            return chunk_of(sizes[taken++]);
        };
    }
};

// Takes chunks the way the writer does until the group says commit.
std::vector<std::size_t> drain(ChunkGroup& group) {
    (void)group.first();
    while (group.next()) {}
    return group.sizes();
}

} // namespace

TEST(ChunkGroup, TakesReadyChunksUnlessAloneOrToldToCommit) {
    struct Case {
        const char* what;
        bool alone;
        bool commit_now;
        std::vector<std::size_t> expected;
    } cases[] = {
        {"every ready chunk joins", false, false, {1000, 1000, 500}},
        {"a run's first write commits alone", true, false, {1000}},
        {"a cancel or a waiting writer commits at the next chunk", false, true, {1000}},
    };
    for (const auto& c : cases) {
        Ready ready{{1000, 500}};
        ChunkGroup group(
            chunk_of(1000), ready.take(), [&] { return c.commit_now; }, HOLD, c.alone);
        EXPECT_EQ(drain(group), c.expected) << c.what;
        EXPECT_EQ(ready.taken, c.expected.size() - 1) << c.what << ": nothing is taken that is not written";
    }
}

TEST(ChunkGroup, CommitsOnceTheHoldIsSpent) {
    Ready ready{std::vector<std::size_t>(1000, 1)};
    constexpr std::chrono::milliseconds hold{80};
    ChunkGroup group(chunk_of(1), ready.take(), {}, hold, false);
    (void)group.first();
    ASSERT_TRUE(group.next());
    std::this_thread::sleep_for(hold + std::chrono::milliseconds(5));
    EXPECT_FALSE(group.next()) << "the writer is handed on after the hold";
    EXPECT_EQ(group.sizes().size(), 2u);
}
