/*
 * Runs the index read and write helpers against a temporary catalogue and checks the stored rows
 * with plain SQL. A refresh follows one path through them: read_generation_watermark supplies a
 * generation and a highest id, the upserts stamp new and changed rows and note unchanged ones in
 * UnchangedRows, and sweep_stale_files removes old rows that were neither stamped nor noted. The
 * watermark has to be read before the refresh writes anything, since rows added after it are
 * spared by their id. The writes must also keep sources.file_count in step with the rows.
 */
#include <numeric>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "index_fixtures.hpp"
#include "indexer/source_sync/index_reads.hpp"
#include "indexer/source_sync/index_writes.hpp"

using namespace quillmoor;
using namespace quillmoor::indexer::source_sync;
namespace qmt = quillmoor::testing;
using indexer::walker::FileEntry;
using persistence::Connection;

namespace {

constexpr std::int64_t SOURCE = 1;

// Gives each test its own catalogue with one source, id 1 rooted at /r. Several queries below read
// sources without a WHERE clause and so rely on that being the only row.
class IndexWrites : public ::testing::Test {
protected:
    void SetUp() override { qmt::add_local_source(db(), SOURCE, "/r"); }
    persistence::store::Database& db() { return cat.db(); }

    // An archive row with `members` member rows, all stamped `generation` and counted.
    std::int64_t add_archive(const std::string& path, int members, std::int64_t generation, std::int64_t size = 10) {
        std::vector<FileEntry> entries{qmt::entry_at(path, static_cast<std::uint64_t>(size), 5)};
        EXPECT_TRUE(insert_files_into_db(db(), SOURCE, entries, generation));
        auto id = qmt::query_int(db(), fmt::format("SELECT id FROM files WHERE path = '{}'", path));
        // Members go in through raw SQL, so file_count has to be raised by hand for each one;
        // otherwise the stored count would fall behind the rows.
        for (int i = 0; i < members; ++i)
            qmt::exec_sql(db(), fmt::format("INSERT INTO files (source_id, name, path, size, modified_at, archive_id, "
                                            "index_generation) VALUES (1, 'm', '{}/m{}', 0, 0, {}, {}); "
                                            "UPDATE sources SET file_count = file_count + 1 WHERE id = 1",
                                            path, i, id, generation));
        return id;
    }

    qmt::TempCatalogue cat;
};

std::vector<FileEntry> entries_named(std::initializer_list<const char*> paths) {
    std::vector<FileEntry> out;
    for (auto path : paths) out.push_back(qmt::entry_at(path));
    return out;
}

} // namespace

TEST_F(IndexWrites, InsertWritesEveryColumnAndFailsWholeOnADuplicate) {
    auto entries = entries_named({"/r/a.TXT", "/r/.hidden", "/r/sub/notes.", "/top"});
    entries[0].extension = "txt";
    entries[0].size = 42;
    entries[3].is_bundle = true;
    ASSERT_TRUE(insert_files_into_db(db(), SOURCE, entries, 1));
    auto row = db().with_connection([](Connection& c) {
        // In SQLite a NULL operand makes the whole || result NULL, and group_concat skips NULLs,
        // so without COALESCE the row for .hidden would vanish from the string. The inner ORDER BY
        // puts the rows in insertion order.
        return c.query_value<std::string>(
            "SELECT group_concat(name || '|' || COALESCE(extension, 'NULL') || '|' || size || '|' || is_hidden || '|' "
            "|| is_bundle || '|' || parent_path || '|' || index_generation || '|' || (archive_id IS NULL), ';') "
            "FROM (SELECT * FROM files ORDER BY id)");
    });
    // Fields are name, extension, size, hidden, bundle, parent, generation and whether archive_id
    // is NULL. The name notes. stores an empty extension where .hidden and top store NULL, and the
    // parent of /top is / itself.
    EXPECT_EQ(row.value(), "a.TXT|txt|42|0|0|/r|1|1;.hidden|NULL|0|1|0|/r|1|1;notes.||0|0|0|/r/sub|1|1;"
                           "top|NULL|0|0|1|/|1|1");

    // The good path comes before the duplicate; finding 4 rows afterwards, not 5, shows that
    // /r/new was undone with it.
    auto again = entries_named({"/r/new", "/r/a.TXT"});
    auto failed = insert_files_into_db(db(), SOURCE, again, 1);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("UNIQUE constraint failed"), std::string::npos) << failed.error();
    EXPECT_EQ(qmt::stored_files(db(), SOURCE).size(), 4u) << "nothing of the failed chunk remains";
    EXPECT_TRUE(qmt::count_mismatches(db()).empty());
}

TEST_F(IndexWrites, UpsertUpdatesStoredPathsInPlaceAndCountsOnlyNewOnes) {
    ASSERT_TRUE(insert_files_into_db(db(), SOURCE, entries_named({"/r/a", "/r/b"}), 1));
    auto before = qmt::stored_files(db(), SOURCE);
    auto slice = entries_named({"/r/a", "/r/c"});
    // The changed size makes /r/a a row to write; with equal columns it would only be noted in
    // unchanged and keep generation 1.
    slice[0].size = 99;
    UnchangedRows unchanged;
    ASSERT_TRUE(upsert_files_into_db(db(), SOURCE, slice, 2, unchanged));
    ASSERT_TRUE(upsert_files_into_db(db(), SOURCE, {}, 2, unchanged));
    EXPECT_TRUE(unchanged.sorted().empty());
    auto after = qmt::stored_files(db(), SOURCE);
    // The id has to survive an update because archive members, tags and labels refer to files by
    // it.
    EXPECT_EQ(after.at("/r/a").id, before.at("/r/a").id);
    EXPECT_EQ(after.at("/r/a").size, 99);
    EXPECT_EQ(after.at("/r/a").generation, 2);
    EXPECT_EQ(after.at("/r/b").generation, 1);
    EXPECT_EQ(after.at("/r/c").generation, 2);
    EXPECT_EQ(qmt::query_int(db(), "SELECT file_count FROM sources"), 3);
    EXPECT_TRUE(qmt::count_mismatches(db()).empty());
}

// Several chunks in one transaction: all of them land with the count, or a
// failing later chunk takes the earlier ones of its group back with it.
TEST_F(IndexWrites, GroupedChunksCommitTogetherOrNotAtAll) {
    auto chunks = std::vector<std::vector<FileEntry>>{entries_named({"/r/a", "/r/b"}), entries_named({"/r/c"}),
                                                      entries_named({"/r/d"})};
    // Builds a chunk source with its own cursor that yields chunks[from] onwards and nullopt at
    // the end. The first chunk is passed to the writer separately, hence the 1 in the calls below.
    // The spans point into chunks, which must stay unchanged until the write returns.
    auto handing_out = [&](std::size_t from) {
        return [&chunks, from, at = from]() mutable -> std::optional<std::span<const FileEntry>> {
            if (at >= chunks.size()) return std::nullopt;
            return chunks[at++];
        };
    };
    ASSERT_TRUE(insert_file_chunks_into_db(db(), SOURCE, chunks[0], handing_out(1), 1));
    EXPECT_EQ(qmt::stored_files(db(), SOURCE).size(), 4u);

    chunks = {entries_named({"/r/e"}), entries_named({"/r/a"})};
    auto failed = insert_file_chunks_into_db(db(), SOURCE, chunks[0], handing_out(1), 1);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(qmt::stored_files(db(), SOURCE).contains("/r/e")) << "the whole group rolls back";

    chunks = {entries_named({"/r/a", "/r/e"}), entries_named({"/r/f"})};
    chunks[0][0].size = 7;
    UnchangedRows unchanged;
    ASSERT_TRUE(upsert_file_chunks_into_db(db(), SOURCE, chunks[0], handing_out(1), 2, unchanged));
    auto after = qmt::stored_files(db(), SOURCE);
    EXPECT_EQ(after.size(), 6u);
    EXPECT_EQ(after.at("/r/a").size, 7);
    EXPECT_EQ(after.at("/r/f").generation, 2);
    EXPECT_TRUE(qmt::count_mismatches(db()).empty());
}

TEST_F(IndexWrites, SweepRemovesUnseenRowsUpToTheWatermarkWithTheirMembers) {
    ASSERT_TRUE(insert_files_into_db(db(), SOURCE, entries_named({"/r/kept", "/r/gone"}), 1));
    add_archive("/r/gone.zip", 3, 1);
    // The watermark is read before the late row goes in, so that row's id lies above it. Its stamp
    // of 0 would otherwise make it look stale.
    auto framing = read_generation_watermark(db(), SOURCE).value();
    EXPECT_EQ(framing.generation, 2);
    // Written by change synchronisation after the refresh began: default generation 0.
    qmt::exec_sql(db(), "INSERT INTO files (source_id, name, path, size, modified_at) VALUES (1, 'late', '/r/late', 0, "
                        "0); UPDATE sources SET file_count = file_count + 1");
    UnchangedRows unchanged;
    // The entry for /r/kept equals its stored row, so it is noted in unchanged and not restamped;
    // the sweep needs that same object to spare it.
    ASSERT_TRUE(upsert_files_into_db(db(), SOURCE, entries_named({"/r/kept"}), framing.generation, unchanged));
    ASSERT_TRUE(sweep_stale_files(db(), SOURCE, framing.generation, framing.watermark, unchanged));
    auto rows = qmt::stored_files(db(), SOURCE);
    // Of seven rows, /r/gone, the archive and its three members go: 7 - 5 = 2.
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.contains("/r/kept"));
    EXPECT_TRUE(rows.contains("/r/late"));
    EXPECT_EQ(qmt::query_int(db(), "SELECT current_generation FROM sources"), 2);
    EXPECT_TRUE(qmt::count_mismatches(db()).empty());

    // Nothing stale: the generation still moves, the count does not.
    UnchangedRows none;
    // With watermark 0 every stored id is above the limit, so both rows stay although their stamps
    // are below 3 and nothing is noted in none.
    ASSERT_TRUE(sweep_stale_files(db(), SOURCE, 3, 0, none));
    EXPECT_EQ(qmt::query_int(db(), "SELECT current_generation FROM sources"), 3);
    EXPECT_EQ(qmt::query_int(db(), "SELECT file_count FROM sources"), 2);
}

// A refresh that meets a stored row as it is writes nothing of it: the row
// keeps its stamp and is noted, and the sweep keeps it for that. A row that
// differs in any column is written and stamped as before.
TEST_F(IndexWrites, UnchangedRowsAreNotedNotWrittenAndTheSweepKeepsThem) {
    auto stored = entries_named({"/r/same", "/r/grown", "/r/moved", "/r/gone"});
    ASSERT_TRUE(insert_files_into_db(db(), SOURCE, stored, 1));
    auto before = qmt::stored_files(db(), SOURCE);
    auto framing = read_generation_watermark(db(), SOURCE).value();
    auto walked = entries_named({"/r/same", "/r/grown", "/r/moved", "/r/new"});
    walked[1].size = 5;
    walked[2].modified_at = 77;
    UnchangedRows unchanged;
    ASSERT_TRUE(upsert_files_into_db(db(), SOURCE, walked, framing.generation, unchanged));
    // The entries for /r/grown and /r/moved differ in size or time and /r/new has no stored row,
    // so the id of /r/same is the only one noted.
    EXPECT_EQ(std::vector<std::int64_t>(unchanged.sorted().begin(), unchanged.sorted().end()),
              std::vector<std::int64_t>{before.at("/r/same").id});
    ASSERT_TRUE(sweep_stale_files(db(), SOURCE, framing.generation, framing.watermark, unchanged));
    auto after = qmt::stored_files(db(), SOURCE);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_FALSE(after.contains("/r/gone"));
    EXPECT_EQ(after.at("/r/same").generation, 1) << "not rewritten";
    EXPECT_EQ(after.at("/r/same").id, before.at("/r/same").id);
    for (auto path : {"/r/grown", "/r/moved", "/r/new"}) EXPECT_EQ(after.at(path).generation, 2) << path;
    EXPECT_EQ(after.at("/r/moved").id, before.at("/r/moved").id);
    EXPECT_EQ(qmt::query_int(db(), "SELECT file_count FROM sources"), 4);
    EXPECT_TRUE(qmt::count_mismatches(db()).empty());
}

TEST_F(IndexWrites, TheNextGenerationIsAboveEveryStampAlreadyWritten) {
    EXPECT_FALSE(read_generation_watermark(db(), 99)) << "a missing source is an error";
    // A refresh whose sweep was skipped stamped 4 while current_generation stayed 3.
    qmt::exec_sql(db(), "UPDATE sources SET current_generation = 3");
    ASSERT_TRUE(insert_files_into_db(db(), SOURCE, entries_named({"/r/a"}), 4));
    auto framing = read_generation_watermark(db(), SOURCE).value();
    // One above the larger of 3 and 4. Taking 3 + 1 would give 4 again, and the sweep could not
    // tell the old stamp of /r/a from a fresh one.
    EXPECT_EQ(framing.generation, 5);
    EXPECT_EQ(framing.watermark, qmt::query_int(db(), "SELECT MAX(id) FROM files"));
    // So a file deleted since is swept by the next complete refresh.
    UnchangedRows none;
    ASSERT_TRUE(sweep_stale_files(db(), SOURCE, framing.generation, framing.watermark, none));
    EXPECT_TRUE(qmt::stored_files(db(), SOURCE).empty());
}

TEST_F(IndexWrites, RestampKeepsMembersOfTheGivenArchivesAcrossStatements) {
    EXPECT_TRUE(restamp_unchanged_archive_contents(db(), SOURCE, 2, {}));
    std::vector<std::int64_t> ids;
    // Only archives 0, 1000 and 2000 get a member, which spreads the three over a list of 2500
    // ids. Handling just the first part of the list would leave the count below 3.
    for (int i = 0; i < 2500; ++i) ids.push_back(add_archive(fmt::format("/r/a{}.zip", i), i % 1000 == 0 ? 1 : 0, 1));
    auto changed = add_archive("/r/changed.zip", 2, 1);
    ASSERT_TRUE(restamp_unchanged_archive_contents(db(), SOURCE, 2, ids));
    EXPECT_EQ(qmt::query_int(db(), "SELECT COUNT(*) FROM files WHERE archive_id IS NOT NULL AND index_generation = 2"),
              3);
    EXPECT_EQ(qmt::query_int(db(), fmt::format("SELECT COUNT(*) FROM files WHERE archive_id = {} AND "
                                               "index_generation = 1",
                                               changed)),
              2);
}

TEST_F(IndexWrites, RunRecordSetsTheGenerationOnlyWhenGiven) {
    ASSERT_TRUE(update_source_after_index(db(), SOURCE, 1234, 1));
    // Packs two columns into one number, which works while the duration is under 10000: 1 * 10000
    // + 1234 = 11234. Further down, nullopt leaves generation 7 in place, giving 7 * 10000 + 5 =
    // 70005.
    EXPECT_EQ(qmt::query_int(db(), "SELECT current_generation * 10000 + last_index_duration_ms FROM sources"), 11234);
    qmt::exec_sql(db(), "UPDATE sources SET current_generation = 7");
    ASSERT_TRUE(update_source_after_index(db(), SOURCE, 5, std::nullopt));
    EXPECT_EQ(qmt::query_int(db(), "SELECT current_generation * 10000 + last_index_duration_ms FROM sources"), 70005);
    EXPECT_GT(qmt::query_int(db(), "SELECT last_synced_at FROM sources"), 0);
    EXPECT_TRUE(update_source_after_index(db(), 99, 1, 1)) << "a removed source is no error";
}

TEST_F(IndexWrites, HiddenFilesSwitchIsOnOnlyForTrue) {
    auto read = [&] {
        return db()
            .with_connection(
                [](Connection& c) -> persistence::DbResult<bool> { return get_index_hidden_files_setting(c); })
            .value();
    };
    EXPECT_FALSE(read()) << "missing row";
    // The values are SQL literals with their own quotes, so the bare NULL stores a real NULL. The
    // comparison is exact: TRUE in capitals and 1 both read as off.
    for (auto [value, on] : {std::pair{"'true'", true}, {"'TRUE'", false}, {"'1'", false}, {"NULL", false}}) {
        qmt::exec_sql(
            db(), fmt::format("INSERT OR REPLACE INTO settings (key, value) VALUES ('index_hidden_files', {})", value));
        EXPECT_EQ(read(), on) << value;
    }
}

TEST_F(IndexWrites, UnchangedArchivesAreThoseWalkedAgainWithTheSameSizeAndTime) {
    auto same = add_archive("/r/same.zip", 1, 1, 10);
    add_archive("/r/bigger.tar.gz", 1, 1, 10);
    add_archive("/r/vanished.7z", 1, 1, 10);
    add_archive("/r/notes.txt", 1, 1, 10); // members under a name that is no archive kind
    add_archive("/r/empty.zip", 0, 1, 10); // no members: nothing to keep
    WalkedFiles walked(1);
    // The stored archives all have size 10 and time 5. Only bigger.tar.gz is walked with another
    // size, 11, and vanished.7z is not walked at all.
    walked[0] = {qmt::entry_at("/r/same.zip", 10, 5), qmt::entry_at("/r/bigger.tar.gz", 11, 5),
                 qmt::entry_at("/r/notes.txt", 10, 5), qmt::entry_at("/r/empty.zip", 10, 5)};
    // Time 6 would make same.zip count as changed; the third chunk puts it back to 5, and that
    // last entry decides.
    walked.push_back({qmt::entry_at("/r/same.zip", 10, 6)}); // a later duplicate wins
    walked.push_back({qmt::entry_at("/r/same.zip", 10, 5)});
    auto ids = db().with_connection([&](Connection& c) { return query_unchanged_archive_ids(c, SOURCE, walked); });
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, std::vector<std::int64_t>{same});
}
