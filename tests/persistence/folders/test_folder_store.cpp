/*
 * Checks the folder store's deletions, snapshots and batch writes against a temporary catalogue
 * with two local sources. Tests put rows in with raw SQL or the store's own functions, call the
 * function under test, then read back the paths that remain. Files added through add_file are
 * counted in file_count by hand, so expect_counts_exact can tell whether a deletion lowered the
 * count by as many rows as really went, cascaded archive members included. The second source holds
 * look-alike rows that must survive work on the first.
 */
#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "persistence/db/statement.hpp"
#include "persistence/folders/batch.hpp"
#include "persistence/folders/file_deletions.hpp"
#include "persistence/folders/folders.hpp"
#include "persistence/schema/index_names.hpp"
#include "support/error.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace folders = persistence::folders;
using persistence::Connection;
using persistence::DbResult;

namespace {

// These must match the ids that SetUp inserts.
constexpr std::int64_t SOURCE = 1;
constexpr std::int64_t OTHER_SOURCE = 2;

// GoogleTest builds a new fixture object for each test, so the catalogue and its row ids start
// afresh every time.
class FolderStore : public ::testing::Test {
protected:
    void SetUp() override {
        exec("INSERT INTO sources (id, type, name, created_at) VALUES (1, 'local', 'one', 0), (2, 'local', 'two', 0)");
    }

    // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
    // carries on.
    void exec(const std::string& sql) {
        auto done = cat.db().with_connection_mut([&](Connection& c) { return c.execute_batch(sql); });
        ASSERT_TRUE(done) << done.error().display();
    }

    // A files row, counted in its source's file_count; answers its id.
    std::int64_t add_file(std::int64_t source, const std::string& path, std::optional<std::int64_t> archive = {},
                          std::optional<std::string> remote_id = {}) {
        auto id = cat.db().with_connection_mut([&](Connection& c) -> DbResult<std::int64_t> {
            auto name = path.substr(path.rfind('/') + 1);
            TRY(c.execute("INSERT INTO files (source_id, name, path, size, modified_at, archive_id, remote_id) "
                          "VALUES (?1, ?2, ?3, 0, 0, ?4, ?5)",
                          source, name, path, archive, remote_id));
            // A raw INSERT does not touch the count, so it is raised here. Without this the count
            // checks would fail before anything was deleted.
            TRY(c.execute("UPDATE sources SET file_count = file_count + 1 WHERE id = ?1", source));
            // Still the id of the files row, since an UPDATE does not change last_insert_rowid.
            return c.last_insert_rowid();
        });
        // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a
        // value. On failure the caller gets 0.
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    // The table name is formatted into the text because SQL parameters can stand for values only.
    // Results are sorted by path with capitals before small letters, so "/r/A" precedes "/r/a/b"
    // and expected lists must follow that order.
    std::vector<std::string> paths_of(const std::string& table, std::int64_t source) {
        return cat.db()
            .with_connection([&](Connection& c) -> DbResult<std::vector<std::string>> {
                auto stmt =
                    TRY(c.prepare(fmt::format("SELECT path FROM {} WHERE source_id = ?1 ORDER BY path", table)));
                TRY(stmt.bind_all(source));
                return stmt.collect([](const persistence::Statement& s) { return s.get<std::string>(0); });
            })
            .value();
    }

    // Reads the stored number without counting rows; expect_counts_exact is what holds it against
    // the rows.
    std::int64_t stored_count(std::int64_t source) {
        return cat.db()
            .with_connection([&](Connection& c) {
                return c.query_value<std::int64_t>("SELECT file_count FROM sources WHERE id = ?1", source);
            })
            .value();
    }

    void expect_counts_exact() {
        auto mismatches = cat.db().with_connection(
            [](Connection& c) -> DbResult<std::vector<qmt::CountMismatch>> { return qmt::file_count_mismatches(c); });
        ASSERT_TRUE(mismatches);
        EXPECT_TRUE(mismatches->empty());
    }

    qmt::TempCatalogue cat;
};

// The names that LIKE would take as wildcards or fold together.
const std::vector<std::string> TRICKY_TREE = {
    "/r/a_b",      "/r/a_b/f",  "/r/a_b/sub/g", "/r/aXb/f",    "/r/a_bc/f",  "/r/a%b/f",    "/r/a%bz/f", "/r/a\\b/f",
    "/r/a\\\\b/f", "/r/Docs/f", "/r/docs/f",    "/r/DOCS/x/y", "/r/Docs2/f", "/r/Docs.x/f", "/r/Docs-x",
};

} // namespace

TEST_F(FolderStore, InsertFolderReportsWhetherItChangedAnything) {
    EXPECT_EQ(folders::insert_folder(cat.db(), SOURCE, "/r/a", "a"), true);
    EXPECT_EQ(folders::insert_folder(cat.db(), SOURCE, "/r/a", "a"), false);
    // Breaks the parent and marks the other two columns, so the next call shows which of them it
    // rewrites.
    exec("UPDATE folders SET parent_path = NULL, created_at = 7, name = 'kept'");
    EXPECT_EQ(folders::insert_folder(cat.db(), SOURCE, "/r/a", "other"), true);
    auto row = cat.db().with_connection([](Connection& c) {
        // In SQL, joining with NULL gives NULL, so a parent left unrepaired would spoil the whole
        // string and not just its last part.
        return c.query_value<std::string>("SELECT name || '|' || created_at || '|' || parent_path FROM folders");
    });
    EXPECT_EQ(row.value(), "kept|7|/r");
}

TEST_F(FolderStore, DeleteFolderTakesOnlyTheExactRow) {
    // The child "/r/a/b" and the case variant "/r/A" are there to survive the deletion of "/r/a".
    for (auto path : {"/r/a", "/r/a/b", "/r/A"}) ASSERT_TRUE(folders::insert_folder(cat.db(), SOURCE, path, "x"));
    EXPECT_EQ(folders::delete_folder(cat.db(), SOURCE, "/r/missing"), false);
    EXPECT_EQ(folders::delete_folder(cat.db(), SOURCE, "/r/a"), true);
    EXPECT_EQ(paths_of("folders", SOURCE), (std::vector<std::string>{"/r/A", "/r/a/b"}));
}

// "/r/Docs" is surrounded by "/r/Docs-x", "/r/Docs.x/f" and "/r/Docs2/f", whose next characters
// sort close to '/' on both sides, so a prefix range with a wrong bound would take one of them. Of
// the two backslash names, only the one with a single backslash may go.
TEST_F(FolderStore, SubtreeDeletionsMatchExactPrefixesOnly) {
    struct Case {
        std::string path;
        std::vector<std::string> removed;
    } cases[] = {
        {"/r/a_b", {"/r/a_b", "/r/a_b/f", "/r/a_b/sub/g"}},
        {"/r/a%b", {"/r/a%b/f"}},
        {"/r/a\\b", {"/r/a\\b/f"}},
        {"/r/Docs", {"/r/Docs/f"}},
        {"/r/docs", {"/r/docs/f"}},
        {"/r/nothing", {}},
        // A path is taken literally: "/" and a trailing "/" name no tree.
        {"/", {}},
        {"/r/", {}},
        {"/r/a_b/", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The catalogue is reused from case to case, so rows and counts are reset for both sources
        // together.
        exec("DELETE FROM files; DELETE FROM folders; UPDATE sources SET file_count = 0");
        for (const auto& path : TRICKY_TREE) {
            add_file(SOURCE, path);
            add_file(OTHER_SOURCE, path);
            ASSERT_TRUE(folders::insert_folder(cat.db(), SOURCE, path, "x"));
        }
        // Serves as the starting list for folders as well, since both tables hold the same paths.
        // copy_if keeps its sorted order, which is the order paths_of answers in.
        auto before = paths_of("files", SOURCE);

        auto deleted_files = folders::delete_files_under_path(cat.db(), SOURCE, c.path);
        auto deleted_folders = folders::delete_folders_under_path(cat.db(), SOURCE, c.path);
        ASSERT_TRUE(deleted_files) << deleted_files.error().display();
        ASSERT_TRUE(deleted_folders) << deleted_folders.error();
        EXPECT_EQ(*deleted_files, static_cast<std::int64_t>(c.removed.size())) << c.path;
        EXPECT_EQ(*deleted_folders, static_cast<std::int64_t>(c.removed.size())) << c.path;

        std::vector<std::string> expected;
        std::ranges::copy_if(before, std::back_inserter(expected),
                             [&](const std::string& p) { return std::ranges::find(c.removed, p) == c.removed.end(); });
        EXPECT_EQ(paths_of("files", SOURCE), expected) << c.path;
        EXPECT_EQ(paths_of("folders", SOURCE), expected) << c.path;
        EXPECT_EQ(paths_of("files", OTHER_SOURCE).size(), TRICKY_TREE.size()) << "other sources are untouched";
        expect_counts_exact();
    }
}

TEST_F(FolderStore, SubtreeDeletionCountsArchiveMembers) {
    // Each inner file carries the id of the archive that holds it, and the cascade follows that
    // link from pack.zip to inner.zip to deep.txt.
    auto archive = add_file(SOURCE, "/r/d/pack.zip");
    auto inner = add_file(SOURCE, "/r/d/pack.zip/inner.zip", archive);
    add_file(SOURCE, "/r/d/pack.zip/inner.zip/deep.txt", inner);
    add_file(SOURCE, "/r/keep.txt");
    auto deleted = folders::delete_files_under_path(cat.db(), SOURCE, "/r/d");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(*deleted, 1) << "the answer counts what the DELETE itself removed";
    EXPECT_EQ(stored_count(SOURCE), 1);
    expect_counts_exact();
}

TEST_F(FolderStore, FolderHasFilesLooksStrictlyBelowAndExactly) {
    add_file(SOURCE, "/r/aXb/f");
    // A file at exactly the path asked about does not make that path a folder with files.
    add_file(SOURCE, "/r/only");
    add_file(SOURCE, "/r/Docs/f");
    EXPECT_EQ(folders::folder_has_files(cat.db(), SOURCE, "/r/a_b").value(), false);
    EXPECT_EQ(folders::folder_has_files(cat.db(), SOURCE, "/r/aXb").value(), true);
    EXPECT_EQ(folders::folder_has_files(cat.db(), SOURCE, "/r/only").value(), false);
    EXPECT_EQ(folders::folder_has_files(cat.db(), SOURCE, "/r/docs").value(), false);
    EXPECT_EQ(folders::folder_has_files(cat.db(), OTHER_SOURCE, "/r/aXb").value(), false);
}

TEST_F(FolderStore, StaleRemoteIdsAreDeletedInChunksWithTheirMembers) {
    std::unordered_set<std::string> keep;
    for (int i = 0; i < 1300; ++i) {
        auto id = fmt::format("id{}", i);
        add_file(SOURCE, "/f" + std::to_string(i), {}, id);
        // Ids 1234 to 1299 are kept, which is 66 rows; the 1234 ids below them are stale.
        if (i >= 1234) keep.insert(id);
    }
    auto archive = add_file(SOURCE, "/pack.zip", {}, "id5"); // a second row with a stale id
    // Has no remote id of its own and goes only because its archive does.
    add_file(SOURCE, "/pack.zip/member", archive);
    add_file(SOURCE, "/local-only");
    add_file(OTHER_SOURCE, "/f1", {}, "id1");

    auto deleted = folders::delete_files_not_in_remote_ids(cat.db(), SOURCE, keep);
    ASSERT_TRUE(deleted) << deleted.error().display();
    // 1234 stale ids plus the second row carrying id5. The archive member also disappears but is
    // not part of the answer.
    EXPECT_EQ(*deleted, 1235);
    // The 66 kept rows and /local-only, which has no remote id and so is never considered stale.
    EXPECT_EQ(stored_count(SOURCE), 66 + 1);
    EXPECT_EQ(stored_count(OTHER_SOURCE), 1);
    expect_counts_exact();

    EXPECT_EQ(folders::delete_files_not_in_remote_ids(cat.db(), SOURCE, keep).value(), 0);
    // An empty keep set means that nothing was listed, and it removes each row that has a remote
    // id.
    EXPECT_EQ(folders::delete_files_not_in_remote_ids(cat.db(), SOURCE, {}).value(), 66);
    EXPECT_EQ(paths_of("files", SOURCE), (std::vector<std::string>{"/local-only"}));
    expect_counts_exact();
}

// Rows inserted, renamed or moved after a sync's mark are not its listing's
// to remove, however they were written; rows untouched since go as before.
TEST_F(FolderStore, RowsWrittenAfterTheSyncMarkStay) {
    add_file(SOURCE, "/stale", {}, "/stale");
    add_file(SOURCE, "/renamed-before", {}, "/renamed-before");
    add_file(SOURCE, "/touched", {}, "/touched");
    add_file(SOURCE, "/old-name", {}, "/old-name");
    add_file(SOURCE, "/tree/moved", {}, "/tree/moved");
    for (const char* folder : {"/gone", "/tree", "/kept"})
        ASSERT_TRUE(folders::insert_folder(cat.db(), SOURCE, folder, folder + 1));
    // Rewrites the row before the mark is taken. Being written is not enough to protect a row; it
    // has to happen after the mark.
    exec("UPDATE files SET path = '/renamed-before' || '', remote_id = remote_id WHERE path = '/renamed-before'");

    auto mark = folders::mark_sync_start(cat.db());
    ASSERT_TRUE(mark) << mark.error().display();
    exec("UPDATE files SET name = 'new-name', path = '/new-name', remote_id = '/new-name' WHERE path = '/old-name'");
    // A change of size alone, with path and remote id untouched, is enough to keep the row.
    exec("UPDATE files SET size = 7 WHERE path = '/touched'");
    exec("UPDATE folders SET path = '/moved-tree', name = 'moved-tree' WHERE path = '/tree'");
    exec("UPDATE files SET path = '/moved-tree/moved', remote_id = '/moved-tree/moved' WHERE path = '/tree/moved'");
    add_file(SOURCE, "/copied", {}, "/copied");
    ASSERT_TRUE(folders::insert_folder(cat.db(), SOURCE, "/new-folder", "new-folder"));

    // Only /stale and /renamed-before go, being the two rows last written before the mark. The
    // other three were changed since and /copied was added, so four remain.
    EXPECT_EQ(folders::delete_files_not_in_remote_ids(cat.db(), SOURCE, {}, *mark).value(), 2);
    EXPECT_EQ(paths_of("files", SOURCE),
              (std::vector<std::string>{"/copied", "/moved-tree/moved", "/new-name", "/touched"}));
    expect_counts_exact();
    auto snapshot = folders::load_folder_snapshot(cat.db(), SOURCE, *mark).value();
    // The folders /gone and /kept were not written since the mark, so neither is reported.
    EXPECT_EQ(snapshot.written_after, (std::unordered_set<std::string>{"/moved-tree", "/new-folder"}));

    // Without a mark (or under a later one) every unlisted row goes.
    EXPECT_EQ(folders::delete_files_not_in_remote_ids(cat.db(), SOURCE, {}).value(), 4);
}

TEST_F(FolderStore, SnapshotFlagsWrongParentsOnlyOnceTheIndexExists) {
    ASSERT_TRUE(folders::insert_folder(cat.db(), SOURCE, "/r/a", "a"));
    ASSERT_TRUE(folders::insert_folder(cat.db(), SOURCE, "/r/b", "b"));
    exec("UPDATE folders SET parent_path = NULL WHERE path = '/r/a'");
    // IF EXISTS lets the test start from the same state whether or not a new catalogue comes with
    // the index.
    exec("DROP INDEX IF EXISTS idx_folders_source_parent_name");
    auto without = folders::load_folder_snapshot(cat.db(), SOURCE).value();
    EXPECT_EQ(without.paths.size(), 2u);
    // The parent of /r/a is wrong already, yet it goes unreported while the index is absent; the
    // paths themselves are still loaded.
    EXPECT_TRUE(without.needs_parent_repair.empty());

    exec(persistence::index_names::CREATE_FOLDERS_SOURCE_PARENT_NAME);
    auto with = folders::load_folder_snapshot(cat.db(), SOURCE).value();
    EXPECT_EQ(with.needs_parent_repair, (std::unordered_set<std::string>{"/r/a"}));
}

TEST_F(FolderStore, BatchWritesRemoveExactPathsAndUpsertRows) {
    std::vector<folders::FolderRow> rows{{"a", "/r/a"}, {"b", "/r/a/b"}, {"c", "/r/c"}};
    ASSERT_TRUE(folders::upsert_folder_rows(cat.db(), SOURCE, rows, 100));
    exec("UPDATE folders SET parent_path = 'wrong' WHERE path = '/r/a/b'");
    std::vector<folders::FolderRow> again{{"renamed", "/r/a/b"}};
    // The row exists, so the new name and the time 200 are dropped and just the wrong parent is
    // put right.
    ASSERT_TRUE(folders::upsert_folder_rows(cat.db(), SOURCE, again, 200));
    auto row = cat.db().with_connection([](Connection& c) {
        return c.query_value<std::string>(
            "SELECT name || '|' || created_at || '|' || parent_path FROM folders WHERE path = '/r/a/b'");
    });
    EXPECT_EQ(row.value(), "b|100|/r/a");

    // A path with no row is not an error, and /r/a/b stays although its parent folder is removed.
    std::vector<std::string> gone{"/r/a", "/r/missing"};
    ASSERT_TRUE(folders::remove_folder_paths(cat.db(), SOURCE, gone));
    EXPECT_EQ(paths_of("folders", SOURCE), (std::vector<std::string>{"/r/a/b", "/r/c"}));
}
