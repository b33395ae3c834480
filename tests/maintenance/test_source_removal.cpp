/*
 * Exercises the removal of a source from its first chunk of file rows to the final result event.
 * delete_source_files_chunk is tested alone for chunk sizes, deletion order and the stored file
 * count; run_source_removal is tested for its events and for what remains in the catalogue.
 * Resuming ties them together: chunks already committed stay deleted, the "removing" status marks
 * unfinished work, and a new job takes the rest. Many tests compare the stored count with the real
 * rows through counts_exact.
 */
#include <map>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/job_fixtures.hpp"
#include "helpers/recording_emitter.hpp"
#include "maintenance/source_removal.hpp"
#include "persistence/sources/removal_store.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using namespace quillmoor::persistence;
using namespace quillmoor::testing::jobs;
using quillmoor::testing::RecordingEmitter;
using quillmoor::testing::TempCatalogue;

namespace {

// The event order of a removal that succeeds, with progress events left out because their number
// depends on speed.
const std::vector<std::string> REMOVAL_SHAPE{
    "migration-start Removing files",
    "migration-complete Removing files",
    "migration-start Reclaiming disk space",
    "migration-complete Reclaiming disk space",
    "source-removal-result",
};

// Counts the rows themselves, whereas stored_count reads the figure kept on the source. Deletion
// has to keep the two in step.
std::int64_t rows_of(const Database& db, std::int64_t source_id) {
    return query_int(db, "SELECT COUNT(*) FROM files WHERE source_id = " + std::to_string(source_id));
}

std::int64_t stored_count(const Database& db, std::int64_t source_id) {
    return query_int(db, "SELECT file_count FROM sources WHERE id = " + std::to_string(source_id));
}

// Searches from the end, so with two migration-start events it finds that of the later phase. The
// result refers into `events`, which must outlive its use.
const RecordingEmitter::Event& last_named(const std::vector<RecordingEmitter::Event>& events, const std::string& name) {
    auto it = std::find_if(events.rbegin(), events.rend(), [&](const auto& e) { return e.name == name; });
    EXPECT_NE(it, events.rend()) << name;
    return *it;
}

} // namespace

TEST(SourceRemoval, RemovesEveryRowThenTheSourceAndReportsInOrder) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    add_source_with_files(db, 1, 120'000);
    add_folders(db, 1, 200);
    // A second source that is not being removed; its 1,000 rows must survive.
    add_source_with_files(db, 2, 1'000);
    exec(db, "UPDATE sources SET sync_status = 'removing' WHERE id = 1");

    RecordingEmitter emitter;
    // The last argument is the stored count given by the starter. It is 5 here while the start
    // event says 120,000, so counted rows take precedence over it.
    reclaim::run_source_removal(db, emitter, 1, 5);

    auto events = emitter.events();
    EXPECT_EQ(shape_of(events), REMOVAL_SHAPE);
    EXPECT_EQ(events.front().payload.dump(), R"({"phase":"Removing files","estimatedRows":120000})");
    EXPECT_EQ(last_named(events, "migration-start").payload.dump(),
              R"({"phase":"Reclaiming disk space","estimatedRows":0})");
    EXPECT_EQ(events.back().payload.dump(),
              R"({"sourceId":1,"filesDeleted":120000,"bytesReclaimed":null,"skipReason":"not_worthwhile",)"
              R"("neededBytes":null,"availableBytes":null})");
    // Ticks may fall anywhere in the phase, so the test sets only an upper bound: progress must
    // not exceed the rows that existed.
    for (const auto& event : events) {
        if (event.name == "migration-progress" && event.payload.at("phase") == "Removing files") {
            EXPECT_LE(event.payload.at("processedRows").get<std::uint64_t>(), 120'000u);
        }
    }
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sources WHERE id = 1"), 0);
    EXPECT_EQ(rows_of(db, 1), 0);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM folders WHERE source_id = 1"), 0);
    EXPECT_EQ(rows_of(db, 2), 1'000);
    EXPECT_TRUE(counts_exact(db));
}

// 120,000 rows go as 50,000 + 50,000 + 20,000, and a fourth call returns 0, the sign that nothing
// is left. The stored count must match the rows after each call, because a removal can stop
// between any two chunks.
TEST(SourceRemoval, ChunksOfFiftyThousandLowerTheCountAsTheyGo) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    add_source_with_files(db, 1, 120'000);
    for (std::uint64_t expected : {50'000u, 50'000u, 20'000u, 0u}) {
        auto deleted = reclaim::delete_source_files_chunk(db, 1, reclaim::REMOVAL_CHUNK_ROWS);
        ASSERT_TRUE(deleted) << deleted.error().display();
        EXPECT_EQ(*deleted, expected);
        EXPECT_TRUE(counts_exact(db));
    }
    EXPECT_EQ(stored_count(db, 1), 0);
}

// Members go first and innermost first: deleting a nested archive's member
// before the archive means no chunk removes rows through the foreign key
// that its count did not see.
TEST(SourceRemoval, ArchiveMembersGoFirstInnermostFirst) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    // a.zip (3) holds m1 (4) and b.zip (5), and b.zip holds n1 (6) and n2 (7). The source starts
    // with file_count 7 for its seven rows.
    exec(db, R"sql(
        INSERT INTO sources (id, type, name, path, created_at, file_count) VALUES (1, 'local', 's', '/s', 0, 7);
        INSERT INTO files (id, source_id, name, path, size, modified_at, archive_id, parent_path) VALUES
            (1, 1, 'plain1', '/s/plain1', 0, 0, NULL, '/s'),
            (2, 1, 'plain2', '/s/plain2', 0, 0, NULL, '/s'),
            (3, 1, 'a.zip', '/s/a.zip', 0, 0, NULL, '/s'),
            (4, 1, 'm1', '/s/a.zip/m1', 0, 0, 3, NULL),
            (5, 1, 'b.zip', '/s/a.zip/b.zip', 0, 0, 3, NULL),
            (6, 1, 'n1', '/s/a.zip/b.zip/n1', 0, 0, 5, NULL),
            (7, 1, 'n2', '/s/a.zip/b.zip/n2', 0, 0, 5, NULL);
    )sql");
    std::vector<std::uint64_t> chunks;
    for (;;) {
        auto deleted = reclaim::delete_source_files_chunk(db, 1, 2);
        ASSERT_TRUE(deleted) << deleted.error().display();
        EXPECT_TRUE(counts_exact(db)) << "after chunk " << chunks.size();
        // Only 0 means finished. A chunk smaller than the limit does not: with a limit of 2, the
        // second chunk removes n2 alone, since b.zip still had a member when the rows were chosen.
        if (*deleted == 0) break;
        chunks.push_back(*deleted);
        bool members_left = query_int(db, "SELECT COUNT(*) FROM files WHERE archive_id IS NOT NULL") > 0;
        if (members_left) {
            // plain1, plain2 and a.zip must all still be there while any archive member remains.
            EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM files WHERE archive_id IS NULL"), 3);
        }
    }
    // Leaves m1 and n1, then n2, then b.zip once empty, then the top-level rows.
    EXPECT_EQ(chunks, (std::vector<std::uint64_t>{2, 1, 1, 2, 1}));
}

// An interrupted removal leaves the source in "removing" with committed
// chunks gone; start-up resumes it and the job removes what is left.
TEST(SourceRemoval, RemovalStoppedHalfWayIsResumedAtStart) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    add_source_with_files(db, 1, 300'000);
    add_source_with_files(db, 2, 500);
    add_source_with_files(db, 3, 20);
    // Sources 1 and 3 are due for removal; source 2 is not marked, so resuming must leave it
    // alone.
    exec(db, "UPDATE sources SET sync_status = 'removing' WHERE id IN (1, 3)");
    // Three chunks of 50,000 leave 150,000 of the 300,000 rows, as if the program had stopped
    // there.
    for (int chunk = 0; chunk < 3; ++chunk)
        ASSERT_TRUE(reclaim::delete_source_files_chunk(db, 1, reclaim::REMOVAL_CHUNK_ROWS));
    EXPECT_EQ(stored_count(db, 1), 150'000);
    EXPECT_TRUE(counts_exact(db));

    auto emitter = std::make_shared<RecordingEmitter>();
    support::Runtime runtime(1, 2);
    reclaim::resume_source_removals(runtime, db, emitter);
    // The jobs share ownership of the emitter. A use count of 1 means that the test holds the last
    // reference, so no job can add further events.
    ASSERT_TRUE(wait_until([&] { return emitter.use_count() == 1; }));

    auto events = emitter->events();
    // Keyed by source, so the test does not depend on which removal ends first.
    std::map<std::int64_t, std::string> results;
    for (const auto& event : events) {
        if (event.name == "source-removal-result") results[event.payload.at("sourceId")] = event.payload.dump();
    }
    EXPECT_EQ(results.size(), 2u);
    // filesDeleted covers the resumed run alone: 150,000, without the rows that went in the three
    // earlier chunks.
    EXPECT_EQ(results[1], R"({"sourceId":1,"filesDeleted":150000,"bytesReclaimed":null,"skipReason":"not_worthwhile",)"
                          R"("neededBytes":null,"availableBytes":null})");
    EXPECT_EQ(query_text(db, "SELECT group_concat(id) FROM sources"), "2");
    EXPECT_EQ(rows_of(db, 2), 500);
    EXPECT_TRUE(counts_exact(db));
    // The estimate of the resumed removal is likewise the number of rows still present, not the
    // original 300,000.
    auto starts = std::count_if(events.begin(), events.end(), [](const auto& e) {
        return e.name == "migration-start" &&
               e.payload.dump() == R"({"phase":"Removing files","estimatedRows":150000})";
    });
    EXPECT_EQ(starts, 1);
}

// Source 42 does not exist, so there is nothing to delete. The job still goes through both phases
// and reports 0 files; a missing source row is not an error.
TEST(SourceRemoval, SourceRowAlreadyGoneStillSucceeds) {
    TempCatalogue catalogue;
    RecordingEmitter emitter;
    reclaim::run_source_removal(catalogue.db(), emitter, 42, 9);
    EXPECT_EQ(shape_of(emitter.events()), REMOVAL_SHAPE);
    EXPECT_EQ(emitter.events().back().payload.at("filesDeleted"), 0);
}

TEST(SourceRemoval, FailedDeletionKeepsTheSourceForTheNextStart) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    add_source_with_files(db, 1, 1'000);
    // The trigger aborts any delete on files, so the first chunk fails and none of its rows go.
    exec(db, "UPDATE sources SET sync_status = 'removing' WHERE id = 1;"
             "CREATE TRIGGER keep BEFORE DELETE ON files BEGIN SELECT RAISE(ABORT, 'files are locked'); END;");
    RecordingEmitter emitter;
    reclaim::run_source_removal(db, emitter, 1, 1'000);

    // After a failed deletion no reclaim phase starts, but the result event is still sent, so a
    // listener learns that the job has ended.
    EXPECT_EQ(shape_of(emitter.events()),
              (std::vector<std::string>{"migration-start Removing files", "migration-error Removing files",
                                        "source-removal-result"}));
    EXPECT_EQ(last_named(emitter.events(), "migration-error").payload.at("error"), "files are locked");
    EXPECT_EQ(emitter.events().back().payload.dump(),
              R"({"sourceId":1,"filesDeleted":0,"bytesReclaimed":null,"skipReason":"error",)"
              R"("neededBytes":null,"availableBytes":null})");
    // The status must stay "removing", since that is what lets resume_source_removals pick the
    // source up again.
    EXPECT_EQ(query_text(db, "SELECT sync_status FROM sources WHERE id = 1"), "removing");
    EXPECT_EQ(rows_of(db, 1), 1'000);
    EXPECT_TRUE(counts_exact(db));
}

// With the only read connection taken the rows cannot be counted, and the
// stored count the starter passed is the estimate.
TEST(SourceRemoval, UncountableRowsUseTheStoredCountAsEstimate) {
    quillmoor::testing::TempDir dir;
    // One read connection and a 100 ms limit: the attempt to count rows inside the callback below
    // gives up quickly.
    PoolSettings one{.max_size = 1, .min_idle = 1, .connection_timeout = std::chrono::milliseconds(100)};
    auto db = Database::open(dir / "quillmoor.db", one);
    ASSERT_TRUE(db);
    add_source_with_files(*db, 1, 100);
    RecordingEmitter emitter;
    // The callback occupies the single reader for the whole job. Deletion completes all the same,
    // so it does not depend on a free read connection.
    ASSERT_TRUE(db->with_connection([&](Connection&) -> DbResult<void> {
        reclaim::run_source_removal(*db, emitter, 1, 777);
        return {};
    }));
    EXPECT_EQ(emitter.events().front().payload.dump(), R"({"phase":"Removing files","estimatedRows":777})");
    EXPECT_EQ(shape_of(emitter.events()), REMOVAL_SHAPE);
}
