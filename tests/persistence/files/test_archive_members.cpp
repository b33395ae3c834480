/*
 * These tests write an archive's member listing into a catalogue in chunks, then read it back
 * through queries and a completeness check. Scene holds one catalogue with one source and one
 * archive row, and sends each chunk to write_member_chunk with flags for the first and the last
 * chunk. A first chunk starts a listing afresh and a last chunk completes it, so the order of
 * writes matters. Later tests change the rows with plain SQL to see which changes undo a complete
 * listing.
 */
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/tag_catalogue.hpp"
#include "persistence/files/archive_members.hpp"

using namespace quillmoor::persistence;
using namespace quillmoor::persistence::files;
using quillmoor::models::archive_entry::ArchiveEntry;
using quillmoor::testing::TagCatalogue;

namespace {

// Builds entries whose paths sort in index order, since the index is padded to four digits: entry
// 0 is "m/0000.txt" with time 1600000000, entry 1 is "m/0001.txt" with 1600000001. Another prefix
// gives paths that cannot collide with those of an earlier call.
std::vector<ArchiveEntry> members(int count, const char* prefix = "m") {
    std::vector<ArchiveEntry> out;
    for (int i = 0; i < count; ++i) {
        std::string path = fmt::format("{}/{:04}.txt", prefix, i);
        out.push_back({path, fmt::format("{:04}.txt", i), "txt", static_cast<std::uint64_t>(i), 1'600'000'000 + i});
    }
    return out;
}

// Members are initialised in the order they are declared, so cat must stay first and source before
// archive: each initialiser uses the ones above it.
struct Scene {
    TagCatalogue cat;
    std::int64_t source = cat.add_source();
    std::int64_t archive = cat.add_file(source, "/r/a.zip");

    // The rows are passed on as a span, so the caller's vector has to live until the call returns.
    DbResult<ChunkOutcome> write(std::span<const ArchiveEntry> rows, bool first, bool last) {
        MemberChunk chunk{.source_id = source,
                          .archive_id = archive,
                          .archive_path = "/r/a.zip",
                          .members = rows,
                          .first = first,
                          .last = last};
        return cat.db().with_connection_mut([&](Connection& c) { return write_member_chunk(c, chunk); });
    }
    // A failing query is recorded as a test failure before it turns into false, so a test that
    // expects an incomplete listing cannot pass because of an error.
    bool complete() {
        auto answer = cat.db().with_connection([&](Connection& c) { return archive_members_complete(c, archive); });
        EXPECT_TRUE(answer) << answer.error().display();
        return answer.value_or(false);
    }
};

} // namespace

TEST(ArchiveMembers, RowsCarryTheArchivePathAndOnlyTheLastChunkMakesThemComplete) {
    Scene s;
    auto all = members(3);
    // Two of the three members go in with last unset, as when an indexing is cut short between
    // chunks.
    ASSERT_TRUE(s.write(std::span(all).first(2), true, false));
    EXPECT_FALSE(s.complete()) << "an indexing that stopped here leaves no complete listing";
    // The remaining member is sent with first unset; a set flag would start the listing again and
    // drop the two rows already written.
    ASSERT_TRUE(s.write(std::span(all).subspan(2), false, true));
    EXPECT_TRUE(s.complete());

    auto rows = s.cat.db().with_connection([&](Connection& c) { return query_archive_members(c, s.archive); });
    ASSERT_TRUE(rows) << rows.error().display();
    ASSERT_EQ(rows->size(), 3u);
    const auto& first = (*rows)[0];
    // The stored path joins the archive's own path and the member's path with a colon, while
    // archive_path keeps the member's path alone.
    EXPECT_EQ(first.path, "/r/a.zip:m/0000.txt");
    EXPECT_EQ(first.archive_path, "m/0000.txt");
    EXPECT_EQ(first.archive_id, static_cast<std::uint64_t>(s.archive));
    EXPECT_EQ(first.name, "0000.txt");
    EXPECT_EQ(first.extension, "txt");
    EXPECT_EQ(first.modified_at, 1'600'000'000);
    // The archive's own row counts too: 1 archive + 3 members = 4.
    EXPECT_EQ(s.cat.count(fmt::format("SELECT file_count FROM sources WHERE id = {}", s.source)), 4);
    s.cat.expect_counts_hold();
}

TEST(ArchiveMembers, AFreshIndexingReplacesWhatAnUnfinishedOneLeft) {
    Scene s;
    auto half = members(5, "old");
    // Five rows are left under another prefix without a last chunk, so that leftovers can be told
    // apart from the new rows.
    ASSERT_TRUE(s.write(half, true, false));
    auto all = members(2, "new");
    // One chunk may be both first and last. Being first, it must clear the five old rows, which
    // leaves 2 members and not 7.
    ASSERT_TRUE(s.write(all, true, true));
    EXPECT_TRUE(s.complete());
    EXPECT_EQ(s.cat.count("SELECT COUNT(*) FROM files WHERE archive_path LIKE 'old/%'"), 0);
    EXPECT_EQ(s.cat.count(fmt::format("SELECT COUNT(*) FROM files WHERE archive_id = {}", s.archive)), 2);
    s.cat.expect_counts_hold();
}

TEST(ArchiveMembers, RepeatedPathsAreCountedAndPassedOverAndLostRowsUndoCompleteness) {
    Scene s;
    std::vector<ArchiveEntry> rows = members(2);
    // The third row repeats the path of the first, so three rows hold only two distinct paths.
    rows.push_back(rows[0]);
    auto outcome = s.write(rows, true, true);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->inserted, 2);
    // Inserted and failed add up to the rows given, 2 + 1 = 3. The repeated row neither stops the
    // chunk nor makes the write an error.
    EXPECT_EQ(outcome->failed, 1);
    ASSERT_EQ(outcome->failures.size(), 1u);
    // A failure pairs the member's path inside the archive with the database's message.
    EXPECT_EQ(outcome->failures[0].first, "m/0000.txt");
    EXPECT_NE(outcome->failures[0].second.find("UNIQUE"), std::string::npos) << outcome->failures[0].second;
    EXPECT_TRUE(s.complete());
    s.cat.expect_counts_hold();

    // A refresh that sweeps part of the members leaves a listing that is no longer whole.
    s.cat.db().with_connection_mut([&](Connection& c) -> DbResult<void> {
        // One of the two member rows goes by plain SQL, without any chunk being written, and the
        // listing must still stop counting as complete.
        TRY(c.execute("DELETE FROM files WHERE archive_path = 'm/0001.txt'"));
        return {};
    });
    EXPECT_FALSE(s.complete());
}

TEST(ArchiveMembers, TheArchiveRowIsReadOnlyForTopLevelRows) {
    Scene s;
    auto rows = members(1);
    ASSERT_TRUE(s.write(rows, true, true));
    // The helper returns the single integer a query yields, so it can fetch an id here; exactly
    // one member exists.
    auto member_id = s.cat.count("SELECT id FROM files WHERE archive_id IS NOT NULL");
    auto row = s.cat.db().with_connection([&](Connection& c) { return read_archive_row(c, s.archive); });
    ASSERT_TRUE(row) << row.error().display();
    EXPECT_EQ(row->source_id, s.source);
    EXPECT_EQ(row->path, "/r/a.zip");
    EXPECT_EQ(row->remote_id, std::nullopt);
    // The first id belongs to a real row, but to a member and not a top-level file; the second
    // belongs to no row. Both must give the same error.
    for (std::int64_t id : {member_id, std::int64_t{9999}}) {
        auto missing = s.cat.db().with_connection([&](Connection& c) { return read_archive_row(c, id); });
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().display(), "Query returned no rows");
    }
    // Removing the archive row takes its members and its completion record.
    s.cat.db().with_connection_mut([&](Connection& c) -> DbResult<void> {
        TRY(c.execute("DELETE FROM files WHERE id = ?1", s.archive));
        return {};
    });
    EXPECT_EQ(s.cat.count("SELECT COUNT(*) FROM archive_contents"), 0);
}

// What a sync writes into the archive's own row decides whether its member
// listing still stands: a new version (size or time) is listed again.
TEST(ArchiveMembers, ARemoteArchiveRewrittenOnItsServerIsListedAgain) {
    struct Case {
        const char* what;
        const char* remote_id; // nullptr: a local archive
        // An SQL assignment list that is pasted into the SET clause below.
        const char* update;
        bool still_complete;
    };
    const Case cases[] = {
        {"new size", "id:a", "size = 99", false},
        {"new time", "id:a", "modified_at = 1700000000", false},
        {"same values written again", "id:a", "size = size, modified_at = modified_at", true},
        {"renamed in place", "id:a", "name = 'b.zip'", true},
        {"local archive (its index run lists it)", nullptr, "size = 99", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        auto rows = members(2);
        // The remote id is set before the listing is written, so the update under test is the only
        // change made after completion. For the local case a null is bound.
        auto set_remote = s.cat.db().with_connection_mut([&](Connection& conn) -> DbResult<void> {
            auto remote_id = c.remote_id ? std::optional<std::string>(c.remote_id) : std::nullopt;
            TRY(conn.execute("UPDATE files SET remote_id = ?1 WHERE id = ?2", remote_id, s.archive));
            return {};
        });
        ASSERT_TRUE(set_remote) << set_remote.error().display();
        ASSERT_TRUE(s.write(rows, true, true));
        ASSERT_TRUE(s.complete());
        auto updated = s.cat.db().with_connection_mut([&](Connection& conn) -> DbResult<void> {
            // The "same values" case names both columns but changes neither, so it tells a real
            // change of value from a mere write to the column.
            TRY(conn.execute(fmt::format("UPDATE files SET {} WHERE id = ?1", c.update), s.archive));
            return {};
        });
        ASSERT_TRUE(updated) << updated.error().display();
        EXPECT_EQ(s.complete(), c.still_complete);
    }
}
