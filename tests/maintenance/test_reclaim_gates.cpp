/*
 * Checks the arithmetic and text rules behind space reclaiming on plain values, without opening a
 * catalogue. Page statistics and disk space go into the gates and the estimate, and the tables pin
 * results on both sides of each limit. The later tests cover the auto-vacuum mode numbers, the
 * quoting of the temporary folder, and the JSON made from reclaim outcomes.
 */
#include <limits>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "maintenance/reclaim_gates.hpp"
#include "maintenance/reclaim_results.hpp"

using namespace quillmoor::persistence;
using namespace quillmoor::persistence::store;

namespace {

constexpr std::uint64_t MiB = 1ull << 20;
constexpr std::uint64_t GiB = 1ull << 30;
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Page statistics of 4 KiB pages with `free` and `live` bytes.
PageStats pages(std::uint64_t free, std::uint64_t live) {
    // Division drops any part of a page, so sizes should be multiples of 4096. The total counts
    // free pages too, which lets live data be derived as total minus free: 256 MiB free and
    // nothing live gives 65,536 pages, all of them free.
    auto free_pages = static_cast<std::int64_t>(free / 4096);
    return {4096, free_pages + static_cast<std::int64_t>(live / 4096), free_pages};
}

} // namespace

// A page size of 1 makes the free count a byte count, so 268,435,456 (256 MiB) passes and one byte
// less does not. The 2^40 by 2^40 case has a product of 2^80, which must count as very large and
// not wrap to zero.
TEST(ReclaimGates, WorthGateOpensAtExactly256MiB) {
    struct Case {
        PageStats stats;
        bool worth;
    } cases[] = {
        {pages(100 * MiB, GiB), false},
        {pages(256 * MiB - 4096, 0), false},
        {pages(256 * MiB, 0), true},
        {{1, 268'435'456, 268'435'456}, true},
        {{1, 268'435'455, 268'435'455}, false},
        {{1ll << 40, 1ll << 40, 1ll << 40}, true}, // the product overflows 64 bits
        {{4096, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worth_reclaiming(c.stats), c.worth) << c.stats.page_size << " x " << c.stats.freelist_count;
}

// The space needed is live × 12 / 10 plus 1 GiB: 10 GiB live needs 13 GiB, or 13,958,643,712
// bytes, and having exactly that much is enough. The live cap of 4 GiB is inclusive and binds the
// automatic trigger, while a manual one passes with 5 GiB. A skip for the cap carries zero byte
// counts; a skip for disk space carries needed and available.
TEST(ReclaimGates, VacuumGateAtTheLiveCapAndTheDiskBoundary) {
    struct Case {
        std::uint64_t live;
        std::uint64_t available;
        ReclaimTrigger trigger;
        std::optional<ReclaimSkipped> skip;
    } cases[] = {
        {5 * GiB, 100 * GiB, ReclaimTrigger::Automatic, ReclaimSkipped{ReclaimSkip::LiveDataTooLarge, 0, 0}},
        {5 * GiB, 100 * GiB, ReclaimTrigger::Manual, std::nullopt},
        {4 * GiB + 1, 100 * GiB, ReclaimTrigger::Automatic, ReclaimSkipped{ReclaimSkip::LiveDataTooLarge, 0, 0}},
        {4 * GiB, 100 * GiB, ReclaimTrigger::Automatic, std::nullopt},
        {10 * GiB, 12 * GiB, ReclaimTrigger::Manual,
         ReclaimSkipped{ReclaimSkip::InsufficientDisk, 13'958'643'712, 12'884'901'888}},
        {10 * GiB, 13'958'643'712, ReclaimTrigger::Manual, std::nullopt},
        {10 * GiB, 13'958'643'711, ReclaimTrigger::Manual,
         ReclaimSkipped{ReclaimSkip::InsufficientDisk, 13'958'643'712, 13'958'643'711}},
        {0, GiB, ReclaimTrigger::Automatic, std::nullopt},
        {0, GiB - 1, ReclaimTrigger::Automatic, ReclaimSkipped{ReclaimSkip::InsufficientDisk, GiB, GiB - 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vacuum_gate(c.live, c.available, c.trigger), c.skip) << c.live << " " << c.available;
}

TEST(ReclaimGates, EstimateFollowsTheModeAndSaturates) {
    // Incremental mode needs no extra room, so the estimate fits even with 0 bytes available.
    auto incremental = estimate_compaction(pages(100 * MiB, 10 * GiB), 0, AutoVacuumMode::Incremental);
    EXPECT_EQ(incremental, (CompactionEstimate{104'857'600, 10 * GiB, 0, 0, true}));

    // 10 GiB live needs 13 GiB for the rewrite. One byte less does not fit, and exactly 13 GiB
    // does.
    auto full_rewrite = estimate_compaction(pages(GiB, 10 * GiB), 13 * GiB - 1, AutoVacuumMode::None);
    EXPECT_EQ(full_rewrite, (CompactionEstimate{GiB, 10 * GiB, 13 * GiB - 1, 13 * GiB, false}));
    EXPECT_TRUE(estimate_compaction(pages(GiB, 10 * GiB), 13 * GiB, AutoVacuumMode::Full).fits);

    // Live data here is 2^40 × (2^40 - 1) bytes, past 64 bits, so it is held at the maximum.
    auto huge = estimate_compaction({1ll << 40, 1ll << 40, 1}, U64_MAX, AutoVacuumMode::None);
    EXPECT_EQ(huge.live_bytes, U64_MAX);
    // live × 12 saturates before the division, then 1 GiB is added.
    EXPECT_EQ(huge.needed_bytes, U64_MAX / 10 + VACUUM_EXTRA_BYTES);
    EXPECT_TRUE(huge.fits);
    // U64_MAX / 12 + 1 is the smallest live size whose product with 12 no longer fits in 64 bits,
    // so saturation starts exactly here.
    EXPECT_EQ(needed_bytes(U64_MAX / 12 + 1, AutoVacuumMode::None), U64_MAX / 10 + VACUUM_EXTRA_BYTES);

    // More free pages than pages (a torn reading) gives no live data, not a wrapped one.
    EXPECT_EQ(live_bytes({4096, 10, 20}), 0u);
    EXPECT_EQ(to_json(incremental).dump(), R"({"reclaimableBytes":104857600,"liveBytes":10737418240,)"
                                           R"("availableBytes":0,"neededBytes":0,"fits":true})");
}

// Numbers outside 0 to 2 are read as None, the mode whose estimate includes the room for a full
// rewrite.
TEST(ReclaimGates, AutoVacuumPragmaValues) {
    EXPECT_EQ(auto_vacuum_mode_from(0), AutoVacuumMode::None);
    EXPECT_EQ(auto_vacuum_mode_from(1), AutoVacuumMode::Full);
    EXPECT_EQ(auto_vacuum_mode_from(2), AutoVacuumMode::Incremental);
    EXPECT_EQ(auto_vacuum_mode_from(3), AutoVacuumMode::None);
    EXPECT_EQ(auto_vacuum_mode_from(-1), AutoVacuumMode::None);
}

// Each single quote is doubled because the path goes inside a quoted SQL string; a backslash stays
// as it is, since SQLite gives it no special meaning there. Valid UTF-8 passes through, and each
// of the two invalid bytes, 0xFF and the unfinished 0xC3, becomes the replacement character
// U+FFFD.
TEST(ReclaimGates, TempStoreDirectoryIsQuotedAndValidText) {
    EXPECT_EQ(temp_store_directory_literal("/home/o'brien/data"), "/home/o''brien/data");
    EXPECT_EQ(temp_store_directory_literal("/srv/''"), "/srv/''''");
    EXPECT_EQ(temp_store_directory_literal("/data/caf\xC3\xA9"), "/data/caf\xC3\xA9");
    EXPECT_EQ(temp_store_directory_literal("/data/bad\xFF\xC3"), "/data/bad\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(temp_store_directory_literal("/data/back\\slash"), "/data/back\\slash");
    // A bare file name has no parent path, so the current folder stands in for an empty one.
    EXPECT_EQ(catalogue_folder("quillmoor.db"), std::filesystem::path("."));
    EXPECT_EQ(catalogue_folder("/var/lib/q/quillmoor.db"), std::filesystem::path("/var/lib/q"));
}

// Bytes reclaimed are before minus after, 1000 - 400 = 600, and a file that grew from 400 to 1000
// reports 0. The two byte counts are filled in for insufficient_disk and are null in the other
// cases. A failure gives the reason "error" without its message text.
TEST(ReclaimResults, OutcomesBecomeTheFourKeys) {
    using reclaim::CompactionResult;
    struct Case {
        std::expected<ReclaimOutcome, std::string> outcome;
        const char* json;
    } cases[] = {
        {ReclaimDone{1000, 400},
         R"({"bytesReclaimed":600,"skipReason":null,"neededBytes":null,"availableBytes":null})"},
        {ReclaimDone{400, 1000}, R"({"bytesReclaimed":0,"skipReason":null,"neededBytes":null,"availableBytes":null})"},
        {ReclaimSkipped{ReclaimSkip::NotWorthwhile, 0, 0},
         R"({"bytesReclaimed":null,"skipReason":"not_worthwhile","neededBytes":null,"availableBytes":null})"},
        {ReclaimSkipped{ReclaimSkip::InsufficientDisk, 13, 12},
         R"({"bytesReclaimed":null,"skipReason":"insufficient_disk","neededBytes":13,"availableBytes":12})"},
        {ReclaimSkipped{ReclaimSkip::LiveDataTooLarge, 0, 0},
         R"({"bytesReclaimed":null,"skipReason":"live_data_too_large","neededBytes":null,"availableBytes":null})"},
        {std::unexpected(std::string("disk I/O error")),
         R"({"bytesReclaimed":null,"skipReason":"error","neededBytes":null,"availableBytes":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(reclaim::to_json(CompactionResult::from(c.outcome)).dump(), c.json);

    // A default ReclaimSkipped stands for not worthwhile, as the expected text shows.
    reclaim::SourceRemovalResult removal{7, 120000, CompactionResult::from(ReclaimSkipped{})};
    EXPECT_EQ(reclaim::to_json(removal).dump(),
              R"({"sourceId":7,"filesDeleted":120000,"bytesReclaimed":null,"skipReason":"not_worthwhile",)"
              R"("neededBytes":null,"availableBytes":null})");
}
