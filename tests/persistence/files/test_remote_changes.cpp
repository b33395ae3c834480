/*
 * Checks how CloudWriteStatements turns remote items and deletions into catalogue rows while each
 * source's stored file_count stays equal to its rows. Apart from the path-matching test, each test
 * starts from the two sources that load_fixture inserts. Control usually runs through batch(),
 * which opens a transaction, creates the statements on the same connection, hands both to the
 * test's lambda and commits. The last two tests write that sequence out themselves, one to make it
 * fail midway and one to gather counts per batch. Results are compared as text built by rows().
 */
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/types.hpp"
#include "helpers/catalogue.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/remote_changes.hpp"
#include "support/error.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using cloud::types::ChangeItem;
using persistence::Connection;
using persistence::DbResult;
using persistence::store::CloudWriteStatements;
using persistence::store::UpsertOutcome;

namespace {

// Source 1 (the one synchronised) and source 2, whose rows must never move.
constexpr const char* FIXTURE = R"sql(
INSERT INTO sources (id, type, name, provider, account_id, created_at, file_count) VALUES
    (1, 'cloud', 'Drive', 'dropbox', 'acct-1', 0, 9), (2, 'cloud', 'Other', 'onedrive', 'acct-2', 0, 1);
INSERT INTO files (id, source_id, name, extension, path, size, modified_at, remote_id, archive_id, parent_path) VALUES
    (1, 1, 'u.txt', 'txt', '/up/u.txt', 4, 4, NULL, NULL, '/up'),
    (2, 1, 'pack.zip', 'zip', '/pack.zip', 1, 1, 'zip-1', NULL, '/'),
    (3, 1, 'm1', NULL, '/pack.zip/m1', 1, 1, NULL, 2, '/pack.zip'),
    (4, 1, 'm2', NULL, '/pack.zip/m2', 1, 1, NULL, 2, '/pack.zip'),
    (5, 1, 'in.zip', 'zip', '/pack.zip/in.zip', 1, 1, NULL, 2, '/pack.zip'),
    (6, 1, 'd1', NULL, '/pack.zip/in.zip/d1', 1, 1, NULL, 5, '/pack.zip/in.zip'),
    (7, 1, 'd2', NULL, '/pack.zip/in.zip/d2', 1, 1, NULL, 5, '/pack.zip/in.zip'),
    (8, 1, 'b.txt', 'txt', '/b.txt', 1, 1, 'rb', NULL, '/'),
    (9, 1, 'c.txt', 'txt', '/c.txt', 1, 1, 'rc', NULL, '/'),
    (10, 2, 'u.txt', 'txt', '/up/u.txt', 1, 1, 'r1', NULL, '/up');
)sql";

// Builds a listed item whose name is whatever follows the last '/': "/docs/Report.PDF" gives
// "Report.PDF", while a marker such as "/photos/" gives an empty name. Size, time and mime type
// stay unset unless passed, which is how the tests get items that lack them.
ChangeItem item(std::string remote_id, std::string path, std::optional<std::int64_t> size = std::nullopt,
                std::optional<std::int64_t> modified_at = std::nullopt,
                std::optional<std::string> mime = std::nullopt) {
    // With no slash in the path, rfind answers npos, and npos + 1 wraps to 0, so the whole path
    // becomes the name.
    auto slash = path.rfind('/');
    return {std::move(remote_id), path.substr(slash + 1), path, std::move(mime), size, modified_at};
}

// Renders a result as text, columns joined by '|' and each row ended by a newline, so a whole
// table can be checked against one literal. NULL is spelled out while an empty string prints as
// nothing, which keeps the two apart in the expected text.
std::string rows(Connection& c, const std::string& sql) {
    std::string out;
    auto stmt = *c.prepare(sql);
    while (*stmt.step()) {
        for (int i = 0; i < stmt.column_count(); ++i) {
            // Text, integers and NULL are the kinds rendered. A value of another type would leave
            // its column blank, so a query passed here should not select one.
            auto v = *stmt.get<persistence::SqlValue>(i);
            out += i ? "|" : "";
            if (v.is_null())
                out += "NULL";
            else if (auto* t = std::get_if<std::string>(&v.storage()))
                out += *t;
            else if (auto* n = std::get_if<std::int64_t>(&v.storage()))
                out += std::to_string(*n);
        }
        out += "\n";
    }
    return out;
}

// Runs `body` as one batch on the writer and commits it.
void batch(qmt::TempCatalogue& cat, const std::function<void(CloudWriteStatements&, Connection&)>& body) {
    // An ASSERT that fails inside `body` returns from `body` alone. The batch is still committed
    // and the test goes on after the call, so checks that depend on each other belong in the same
    // lambda.
    auto done = cat.db().with_connection_mut([&](Connection& c) -> DbResult<void> {
        auto tx = TRY(persistence::Transaction::begin(c));
        {
            // The inner block destroys the statements before the commit below. The transaction is
            // declared outside it and so outlives them.
            auto writes = TRY(CloudWriteStatements::create(c));
            body(writes, c);
        }
        return tx.commit();
    });
    ASSERT_TRUE(done) << done.error().display();
}

// ASSERT needs a function returning void, and a failure here leaves only this helper, not the test
// that called it.
void load_fixture(qmt::TempCatalogue& cat) {
    auto loaded = cat.db().with_connection_mut([](Connection& c) { return c.execute_batch(FIXTURE); });
    ASSERT_TRUE(loaded) << loaded.error().display();
}

// One change with what must hold right after it. The steps share a batch, so both expected numbers
// depend on the steps listed before and adding one in the middle shifts the counts below it.
struct Step {
    const char* what;
    std::function<DbResult<std::int64_t>(CloudWriteStatements&)> run;
    // Its meaning follows the call: an UpsertOutcome as a number, 1 or 0 for a yes or no answer,
    // or the rows a subtree deletion removed.
    std::int64_t result;
    std::int64_t file_count; // of source 1 afterwards
};

// Brings a yes or no answer to the number type the steps share. An error is passed on rather than
// turned into 0, so the loop can tell a failure from "nothing changed".
DbResult<std::int64_t> as_number(DbResult<bool> r) {
    if (!r) return std::unexpected(r.error());
    return *r ? 1 : 0;
}

// Inserted 0, updated 1, unchanged 2.
DbResult<std::int64_t> as_number(DbResult<UpsertOutcome> r) {
    if (!r) return std::unexpected(r.error());
    return static_cast<std::int64_t>(*r);
}

} // namespace

// One batch of every kind of change, the count invariant checked after each.
TEST(RemoteChanges, MixedBatchKeepsCountsExact) {
    qmt::TempCatalogue cat;
    load_fixture(cat);
    using W = CloudWriteStatements;
    // The count starts at the fixture's 9. Two new files make 11, and changes to known items leave
    // it there. Item r1 makes 12, because source 2's row with that remote id does not match.
    // Deleting zip-1 takes the archive, its three members and the two nested ones, 12 - 6 = 6;
    // /b.txt and /docs then bring it to 4. Folders do not count as files.
    const Step steps[] = {
        {"new file",
         [](W& w) {
             return as_number(w.upsert_cloud_file(1, item("r-new", "/docs/Report.PDF", 10, 100, "application/pdf")));
         },
         0, 10},
        {"hidden, no size or time", [](W& w) { return as_number(w.upsert_cloud_file(1, item("r-dot", "/.profile"))); },
         0, 11},
        {"same item again",
         [](W& w) { return as_number(w.upsert_cloud_file(1, item("r-new", "/docs/Report.PDF", 12, 120))); }, 1, 11},
        {"same item, same values",
         [](W& w) { return as_number(w.upsert_cloud_file(1, item("r-new", "/docs/Report.PDF", 12, 120))); }, 2, 11},
        {"same item, new time only",
         [](W& w) { return as_number(w.upsert_cloud_file(1, item("r-new", "/docs/Report.PDF", 12, 121))); }, 1, 11},
        {"moved and renamed",
         [](W& w) { return as_number(w.upsert_cloud_file(1, item("r-new", "/docs/sub/b.md", 12, 130))); }, 1, 11},
        {"upload adopted", [](W& w) { return as_number(w.upsert_cloud_file(1, item("r-up", "/up/u.txt", 5, 50))); }, 1,
         11},
        {"adopted row listed again",
         [](W& w) { return as_number(w.upsert_cloud_file(1, item("r-up", "/up/u.txt", 5, 50))); }, 2, 11},
        {"other source's remote id", [](W& w) { return as_number(w.upsert_cloud_file(1, item("r1", "/r1.txt"))); }, 0,
         12},
        {"archive by remote id", [](W& w) { return as_number(w.delete_file_by_remote_id(1, "zip-1")); }, 1, 6},
        {"unknown remote id", [](W& w) { return as_number(w.delete_file_by_remote_id(1, "nope")); }, 0, 6},
        {"subtree of a file", [](W& w) { return w.delete_files_under_path(1, "/b.txt"); }, 1, 5},
        {"empty subtree", [](W& w) { return w.delete_files_under_path(1, "/nothing"); }, 0, 5},
        {"folder subtree", [](W& w) { return w.delete_files_under_path(1, "/docs"); }, 1, 4},
        {"new folder", [](W& w) { return as_number(w.insert_folder(1, "/docs/sub", "sub", 7)); }, 1, 4},
        {"same folder", [](W& w) { return as_number(w.insert_folder(1, "/docs/sub", "renamed", 8)); }, 0, 4},
    };
    batch(cat, [&](W& w, Connection& c) {
        for (const auto& step : steps) {
            auto result = step.run(w);
            // Stops at the first error, since the expectations of later steps assume this one took
            // effect.
            ASSERT_TRUE(result) << step.what << ": " << result.error().display();
            EXPECT_EQ(*result, step.result) << step.what;
            // Checked while the batch is still open and without any flush: in the default mode
            // each call has to leave the stored counts right by itself.
            EXPECT_EQ(qmt::file_count_mismatches(c), std::vector<qmt::CountMismatch>{}) << step.what;
            EXPECT_EQ(*c.query_value<std::int64_t>("SELECT file_count FROM sources WHERE id = 1"), step.file_count)
                << step.what;
        }
    });
    // Ids 2 to 7 went with the archive, 8 with /b.txt and 11, the r-new row, with /docs. Row 12
    // shows an absent size and time stored as 0, and row 1 shows the adopted upload keeping its id
    // while taking the remote id r-up.
    auto db_rows = cat.db().with_connection([](Connection& c) -> DbResult<std::string> {
        return rows(c, "SELECT id, source_id, remote_id, name, extension, path, size, modified_at, mime_type, "
                       "is_hidden, parent_path FROM files ORDER BY id");
    });
    ASSERT_TRUE(db_rows);
    // The adoption's insert, refused at the held path, took id 13.
    EXPECT_EQ(*db_rows, "1|1|r-up|u.txt|txt|/up/u.txt|5|50|NULL|0|/up\n"
                        "9|1|rc|c.txt|txt|/c.txt|1|1|NULL|0|/\n"
                        "10|2|r1|u.txt|txt|/up/u.txt|1|1|NULL|0|/up\n"
                        "12|1|r-dot|.profile|NULL|/.profile|0|0|NULL|1|/\n"
                        "14|1|r1|r1.txt|txt|/r1.txt|0|0|NULL|0|/\n");
    auto folders = cat.db().with_connection([](Connection& c) -> DbResult<std::string> {
        // The second insert offered the name "renamed" and the time 8; the row must still hold the
        // values of the first.
        return rows(c, "SELECT path, name, created_at, parent_path FROM folders");
    });
    EXPECT_EQ(*folders, "/docs/sub|sub|7|/docs\n");
}

TEST(RemoteChanges, MoveKeepsTheRowAndItsId) {
    qmt::TempCatalogue cat;
    load_fixture(cat);
    batch(cat, [](CloudWriteStatements& w, Connection& c) {
        // Item rc is row 9 at /c.txt in the fixture. An error falls back to Inserted, which cannot
        // equal Updated, so a failed call fails the check too.
        ASSERT_EQ(w.upsert_cloud_file(1, item("rc", "/docs/notes.", 3, 3)).value_or(UpsertOutcome::Inserted),
                  UpsertOutcome::Updated);
        // The name ends in a dot, so its extension is an empty string and not NULL, and the parent
        // path has followed the move from "/" to "/docs".
        EXPECT_EQ(rows(c, "SELECT id, name, extension, path, parent_path FROM files WHERE remote_id = 'rc'"),
                  "9|notes.||/docs/notes.|/docs\n");
        EXPECT_TRUE(qmt::file_count_mismatches(c).empty());
    });
}

// A row left at a move's destination (say, by a deletion not yet seen) gives
// way, its archive members with it, instead of failing this and every later batch.
TEST(RemoteChanges, MoveOntoAHeldPathReplacesTheStaleRow) {
    qmt::TempCatalogue cat;
    load_fixture(cat);
    batch(cat, [](CloudWriteStatements& w, Connection& c) {
        // Row 2, the archive, holds /pack.zip, and rows 3 to 7 hang below it through archive_id.
        // All six have to go, leaving 9 - 6 = 3 files, while the moving row keeps its id 8.
        auto moved = w.upsert_cloud_file(1, item("rb", "/pack.zip", 9, 9));
        ASSERT_TRUE(moved) << moved.error().display();
        EXPECT_EQ(*moved, UpsertOutcome::Updated);
        EXPECT_TRUE(qmt::file_count_mismatches(c).empty());
        EXPECT_EQ(rows(c, "SELECT id, remote_id, path FROM files WHERE source_id = 1 ORDER BY id"),
                  "1|NULL|/up/u.txt\n8|rb|/pack.zip\n9|rc|/c.txt\n");
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT file_count FROM sources WHERE id = 1"), 3);
    });
}

// Paths are compared byte for byte: '_', '%' and '\' are name characters and
// letter case tells folders apart.
TEST(RemoteChanges, SubtreesMatchExactly) {
    // The names come in near twins: "/aXb/x" would match "/a_b/x" if '_' were a wildcard, "/A_B/x"
    // if case were folded, and "/a_bc" if the prefix did not have to end at a slash.
    const std::vector<std::string> paths = {
        "/a_b",    "/a_b/x",          "/a_b/deep/y",    "/aXb/x",  "/a_bc",   "/A_B/x",   "/50%",          "/50%/in",
        "/50x/in", "/back\\slash/in", "/back/slash/in", "/Docs/a", "/docs/a", "/photos/", "/photos/a.jpg",
    };
    struct Case {
        const char* path;
        // Holds for both tables, because each path is stored once as a file and once as a folder.
        std::vector<std::string> removed;
    } cases[] = {
        {"/a_b", {"/a_b", "/a_b/x", "/a_b/deep/y"}},
        {"/50%", {"/50%", "/50%/in"}},
        {"/back\\slash", {"/back\\slash/in"}},
        {"/back", {"/back/slash/in"}},
        {"/Docs", {"/Docs/a"}},
        {"/docs", {"/docs/a"}},
        // A deleted item named "/" or a folder marker ending in "/" is
        // that one name, never the tree around it.
        {"/a_b/", {}},
        {"/photos/", {"/photos/"}},
        {"/", {}},
    };
    // A new catalogue for each case, so that one case's deletions cannot hide a row from the next.
    for (const auto& tc : cases) {
        qmt::TempCatalogue cat;
        batch(cat, [&](CloudWriteStatements& w, Connection& c) {
            ASSERT_TRUE(c.execute(
                "INSERT INTO sources (id, type, name, account_id, created_at) VALUES (1, 'cloud', 'd', 'a', 0)"));
            for (const auto& p : paths) {
                // The remote id is made from the path to keep it unique. With a repeated id the
                // second upsert would move the first row instead of adding one.
                ASSERT_TRUE(w.upsert_cloud_file(1, item("id" + p, p)));
                ASSERT_TRUE(w.insert_folder(1, p, "f", 0));
            }
            auto files_removed = w.delete_files_under_path(1, tc.path);
            auto folders_removed = w.delete_folders_under_path(1, tc.path);
            ASSERT_TRUE(files_removed && folders_removed);
            EXPECT_EQ(*files_removed, static_cast<std::int64_t>(tc.removed.size())) << tc.path;
            EXPECT_EQ(*folders_removed, static_cast<std::int64_t>(tc.removed.size())) << tc.path;
            EXPECT_TRUE(qmt::file_count_mismatches(c).empty()) << tc.path;
            // Built in the order of insertion, which is the order that ORDER BY id returns. For
            // "/a_b", 3 of the 15 paths go and 12 stay.
            std::string expected;
            for (const auto& p : paths)
                if (std::find(tc.removed.begin(), tc.removed.end(), p) == tc.removed.end()) expected += p + "\n";
            EXPECT_EQ(rows(c, "SELECT path FROM files ORDER BY id"), expected) << tc.path;
            EXPECT_EQ(rows(c, "SELECT path FROM folders ORDER BY id"), expected) << tc.path;
        });
    }
}

// The DELETE's own count leaves out members the cascade took; the file count does not.
TEST(RemoteChanges, SubtreeDeletionCountsArchiveMembers) {
    qmt::TempCatalogue cat;
    load_fixture(cat);
    batch(cat, [](CloudWriteStatements& w, Connection& c) {
        // Moves only the archive's own path. Its members keep their paths below /pack.zip and
        // their archive_id, so the deletion that follows reaches them without touching the
        // archive.
        ASSERT_TRUE(c.execute("UPDATE files SET path = '/keep/pack.zip' WHERE id = 2"));
        auto removed = w.delete_files_under_path(1, "/pack.zip");
        ASSERT_TRUE(removed);
        // m1, m2 and in.zip; d1 and d2 went with in.zip through the cascade.
        EXPECT_EQ(*removed, 3);
        EXPECT_TRUE(qmt::file_count_mismatches(c).empty());
        auto archive = w.delete_files_under_path(1, "/keep");
        ASSERT_TRUE(archive);
        EXPECT_EQ(*archive, 1);
        EXPECT_TRUE(qmt::file_count_mismatches(c).empty());
        // Of 9 files, five went with the first deletion and the archive with the second: 9 - 5 - 1
        // = 3.
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT file_count FROM sources WHERE id = 1"), 3);
    });
}

TEST(RemoteChanges, FolderParentIsCorrected) {
    qmt::TempCatalogue cat;
    load_fixture(cat);
    batch(cat, [](CloudWriteStatements& w, Connection& c) {
        EXPECT_EQ(w.insert_folder(1, "/top", "top", 1).value_or(false), true);
        ASSERT_TRUE(c.execute("UPDATE folders SET parent_path = NULL"));
        // Answers true because the missing parent is filled in again; the new name and time are
        // not taken over.
        EXPECT_EQ(w.insert_folder(1, "/top", "other", 2).value_or(false), true);
        // Nothing is left to correct, so the answer is false. The fallback is the opposite of the
        // expected value here and above, which makes an error fail the check.
        EXPECT_EQ(w.insert_folder(1, "/top", "other", 2).value_or(true), false);
        EXPECT_EQ(rows(c, "SELECT name, created_at, parent_path FROM folders"), "top|1|/\n");
    });
}

// A failing item rolls the whole batch back, rows and counts together.
TEST(RemoteChanges, AFailedBatchLeavesNothing) {
    qmt::TempCatalogue cat;
    load_fixture(cat);
    auto before =
        cat.db().with_connection([](Connection& c) { return DbResult<std::string>(qmt::catalogue_snapshot(c)); });
    auto failed = cat.db().with_connection_mut([](Connection& c) -> DbResult<void> {
        // Created before the transaction begins, so the rollback does not remove it. A TEMP
        // trigger belongs to this connection and is not stored in the catalogue. RAISE(ABORT)
        // undoes just the failing statement and leaves the transaction open, so the two earlier
        // changes disappear only if the whole batch is rolled back.
        TRY(c.execute_batch("CREATE TEMP TRIGGER refuse BEFORE INSERT ON files WHEN NEW.name = 'bad' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        auto tx = TRY(persistence::Transaction::begin(c));
        auto writes = TRY(CloudWriteStatements::create(c));
        TRY(writes.delete_file_by_remote_id(1, "zip-1"));
        TRY(writes.upsert_cloud_file(1, item("r-ok", "/ok")));
        // item() names this one "bad", which fires the trigger. TRY then returns before the
        // commit, and leaving the lambda destroys the statements first and the transaction after
        // them.
        TRY(writes.upsert_cloud_file(1, item("r-bad", "/bad")));
        return tx.commit();
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "refused");
    auto after =
        cat.db().with_connection([](Connection& c) { return DbResult<std::string>(qmt::catalogue_snapshot(c)); });
    EXPECT_EQ(*after, *before);
}

// Counts gathered for the batch reach every source they belong to, once flushed.
TEST(RemoteChanges, BatchCountsAreWrittenAtTheFlush) {
    qmt::TempCatalogue cat;
    load_fixture(cat);
    auto done = cat.db().with_connection_mut([](Connection& c) -> DbResult<void> {
        auto tx = TRY(persistence::Transaction::begin(c));
        {
            auto writes = TRY(CloudWriteStatements::create(c, persistence::store::CountUpdates::PerBatch));
            TRY(writes.upsert_cloud_file(1, item("n1", "/n1")));
            TRY(writes.upsert_cloud_file(1, item("n2", "/n2")));
            TRY(writes.delete_file_by_remote_id(1, "zip-1"));
            TRY(writes.upsert_cloud_file(2, item("n3", "/n3")));
            // Source 1 must already show 5 at this point, before flush_counts is called but after
            // a write to source 2. A count for source 2 may still be waiting.
            EXPECT_EQ(*c.query_value<std::int64_t>("SELECT file_count FROM sources WHERE id = 1"), 9 + 2 - 6);
            // Has to run before the block ends and before the commit, so that the remaining counts
            // land in the same transaction as their rows.
            TRY(writes.flush_counts());
        }
        EXPECT_TRUE(qmt::file_count_mismatches(c).empty());
        return tx.commit();
    });
    ASSERT_TRUE(done) << done.error().display();
}
