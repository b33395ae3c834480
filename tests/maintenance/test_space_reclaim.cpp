/*
 * Tests reclaiming on real catalogue files, from the estimate through the gated entry point to the
 * incremental and VACUUM routes. Helpers create free pages, then the tests compare the free list,
 * file sizes and outcomes before and after. Sizes are chosen around the 256 MiB gate: a few MiB to
 * be turned down or to call the steps directly, 257 MiB to be let through. The last test covers
 * the periodic pass, which works without that gate.
 */
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/job_fixtures.hpp"
#include "helpers/recording_emitter.hpp"
#include "maintenance/manual_compaction.hpp"
#include "maintenance/space_reclaim.hpp"

using namespace quillmoor;
using namespace quillmoor::persistence;
using namespace quillmoor::persistence::store;
using namespace quillmoor::testing::jobs;
using quillmoor::testing::RecordingEmitter;
using quillmoor::testing::TempCatalogue;
using quillmoor::testing::TempDir;

namespace {

constexpr std::uint64_t ONE_MIB = 1ull << 20;

// Free pages in a fresh (incremental) catalogue: blobs written, then deleted.
void free_some_pages(const Database& db, int megabytes) {
    // The query yields the numbers 1 to `megabytes`, one blob of 1 MiB for each. Dropping the
    // table moves its pages to the free list, and in incremental mode the file keeps its size
    // until a vacuum step returns them. The first row does not depend on the limit, so 0 still
    // writes one blob.
    exec(db, "CREATE TABLE filler (b BLOB);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(megabytes) +
                 ") INSERT INTO filler SELECT zeroblob(1048576) FROM n;"
                 "DROP TABLE filler;");
}

std::int64_t freelist(const Database& db) { return page_stats(db).value().freelist_count; }

} // namespace

TEST(SpaceReclaim, EstimateReadsTheCatalogueAndItsVolume) {
    TempCatalogue catalogue;
    free_some_pages(catalogue.db(), 4);
    auto stats = page_stats(catalogue.db());
    ASSERT_TRUE(stats);
    auto estimate = compaction_estimate(catalogue.db());
    ASSERT_TRUE(estimate) << estimate.error();
    // Page size times free pages is the reclaimable part, and the remaining pages are live data.
    // The fresh statistics must agree with the estimate because nothing writes in between.
    EXPECT_EQ(estimate->reclaimable_bytes, static_cast<std::uint64_t>(stats->page_size * stats->freelist_count));
    EXPECT_GE(estimate->reclaimable_bytes, 4 * ONE_MIB);
    EXPECT_EQ(estimate->live_bytes,
              static_cast<std::uint64_t>(stats->page_size * (stats->page_count - stats->freelist_count)));
    EXPECT_GT(estimate->available_bytes, 0u);
    EXPECT_EQ(estimate->needed_bytes, 0u); // the catalogue is in incremental mode
    EXPECT_TRUE(estimate->fits);
}

TEST(SpaceReclaim, SmallFreeListIsNotWorthReclaiming) {
    TempCatalogue catalogue;
    free_some_pages(catalogue.db(), 4);
    auto before = freelist(catalogue.db());
    // 4 MiB is far below the 256 MiB gate, and a manual request does not get round it either.
    for (auto trigger : {ReclaimTrigger::Automatic, ReclaimTrigger::Manual}) {
        auto outcome = reclaim_disk_space_gated(catalogue.db(), trigger);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, ReclaimOutcome(ReclaimSkipped{ReclaimSkip::NotWorthwhile, 0, 0}));
    }
    EXPECT_EQ(freelist(catalogue.db()), before);
}

TEST(SpaceReclaim, IncrementalStepsEmptyTheFreeListAndShrinkTheFile) {
    TempCatalogue catalogue;
    free_some_pages(catalogue.db(), 5);
    // With 4 KiB pages, 5 MiB is at least 1,280 pages, so steps of 500 need three rounds or more
    // and the loop itself is tested.
    ASSERT_GT(freelist(catalogue.db()), 1200);
    auto done = reclaim_incrementally(catalogue.db(), 500);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(freelist(catalogue.db()), 0);
    EXPECT_GE(done->bytes_before - done->bytes_after, 5 * ONE_MIB);
    // The reported size must be that of the file on disk once the call returns, not just a page
    // count inside the database.
    EXPECT_EQ(done->bytes_after, std::filesystem::file_size(catalogue.path()));
}

// Outside incremental mode a step frees nothing; the loop must stop there.
TEST(SpaceReclaim, StepThatFreesNothingEndsTheLoop) {
    TempDir dir;
    auto db = open_with_free_pages(dir / "quillmoor.db", AutoVacuumMode::None, 2 * ONE_MIB);
    ASSERT_EQ(auto_vacuum_mode(db).value(), AutoVacuumMode::None);
    auto before = freelist(db);
    ASSERT_GT(before, 0);
    auto done = reclaim_incrementally(db, 500);
    ASSERT_TRUE(done) << done.error();
    // Freeing nothing counts as success: the call returns a result and the free list is as long as
    // before.
    EXPECT_EQ(freelist(db), before);
}

TEST(SpaceReclaim, ManualCompactionInIncrementalModeReportsBytesWon) {
    TempDir dir;
    // 257 MiB lies just above the 256 MiB gate, so the compaction goes ahead and does not end as
    // not worthwhile.
    auto db = open_with_free_pages(dir / "quillmoor.db", AutoVacuumMode::Incremental, 257 * ONE_MIB);
    RecordingEmitter emitter;
    reclaim::run_manual_compaction(db, emitter);
    EXPECT_EQ(shape_of(emitter.events()),
              (std::vector<std::string>{"migration-start Compacting database", "migration-complete Compacting database",
                                        "compaction-result"}));
    auto result = emitter.events().back().payload;
    EXPECT_GE(result.at("bytesReclaimed").get<std::uint64_t>(), 256 * ONE_MIB);
    EXPECT_TRUE(result.at("skipReason").is_null());
    EXPECT_EQ(freelist(db), 0);
}

// Mode None takes the VACUUM path, with its temporary files beside the
// catalogue (a folder whose name holds a quote); afterwards the writer is
// back on memory for its temporary storage.
TEST(SpaceReclaim, VacuumRewritesAFileOutsideIncrementalMode) {
    TempDir dir;
    std::filesystem::create_directory(dir / "o'brien");
    auto db = open_with_free_pages(dir / "o'brien" / "quillmoor.db", AutoVacuumMode::None, 257 * ONE_MIB);
    auto outcome = reclaim_disk_space_gated(db, ReclaimTrigger::Automatic);
    ASSERT_TRUE(outcome) << outcome.error();
    // The outcome is either done or skipped; a null pointer here would mean that a gate refused
    // the rewrite.
    auto* done = std::get_if<ReclaimDone>(&*outcome);
    ASSERT_NE(done, nullptr);
    EXPECT_GE(done->bytes_before - done->bytes_after, 256 * ONE_MIB);
    EXPECT_EQ(freelist(db), 0);
    // 2 is SQLite's number for keeping temporary storage in memory.
    EXPECT_EQ(query_int(db, "PRAGMA temp_store"), 2);
}

// The disk check measures the catalogue's own volume: a small tmpfs cannot
// hold the rewrite, so the reclaim is refused with both byte counts.
TEST(SpaceReclaim, VacuumIsRefusedWhenTheVolumeLacksRoom) {
    // Large enough for the 257 MiB file, yet too small for a rewrite, which asks for at least 1
    // GiB whatever the live size.
    TmpfsMount volume(300 * ONE_MIB);
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    auto db = open_with_free_pages(volume.path() / "quillmoor.db", AutoVacuumMode::None, 257 * ONE_MIB);

    auto estimate = compaction_estimate(db);
    ASSERT_TRUE(estimate) << estimate.error();
    EXPECT_FALSE(estimate->fits);
    EXPECT_LT(estimate->available_bytes, 300 * ONE_MIB);

    // A manual trigger lifts the cap on live data but not the disk check.
    auto outcome = reclaim_disk_space_gated(db, ReclaimTrigger::Manual);
    ASSERT_TRUE(outcome) << outcome.error();
    // The refusal must carry the same two figures as the estimate taken just before, so both have
    // to measure the same volume.
    EXPECT_EQ(*outcome, ReclaimOutcome(ReclaimSkipped{ReclaimSkip::InsufficientDisk, estimate->needed_bytes,
                                                      estimate->available_bytes}));
}

// 12 MiB is about 3,072 pages of 4 KiB, so one pass takes 2,000 and leaves the rest for later
// passes. It does so although the free space is well below 256 MiB.
TEST(SpaceReclaim, PeriodicPassReturnsAtMostTwoThousandPages) {
    TempCatalogue catalogue;
    free_some_pages(catalogue.db(), 12);
    auto before = freelist(catalogue.db());
    ASSERT_GT(before, 2000);
    ASSERT_TRUE(run_periodic_maintenance(catalogue.db()));
    EXPECT_EQ(freelist(catalogue.db()), before - 2000);
}
