/*
 * Checks how apply_cloud_folder_diff brings the stored folders of one source in line with a remote
 * listing, and what the catalogue holds when it fails midway. Each test seeds rows through SQL,
 * runs the diff for source 1, and reads both the returned pair, removed then written, and the
 * table itself. SQLite triggers provoke the failures, and a commit hook counts the transactions.
 * Seeding has to come before the counter and the triggers, which would otherwise see it too.
 */
#include "cloud/sync/folder_diff.hpp"

#include <sqlite3.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "persistence/db/database.hpp"
#include "persistence/schema/index_names.hpp"
#include "sync_fixture.hpp"

namespace quillmoor::cloud::sync {
namespace {

using Paths = std::unordered_set<std::string>;
using Counts = std::pair<std::size_t, std::size_t>;

// Counts the writer's commits while it lives: one per chunk.
class CommitCounter {
public:
    // SQLite keeps one commit hook per connection, so two counters on the same database must not
    // overlap. The destructor clears the hook, which would otherwise keep pointing to a dead
    // object.
    explicit CommitCounter(persistence::store::Database& db) : m_db(db) { hook(this); }
    ~CommitCounter() { hook(nullptr); }
    int count() const { return m_count; }

private:
    void hook(CommitCounter* self) {
        (void)m_db.with_connection_mut([&](persistence::Connection& c) -> persistence::DbResult<void> {
            sqlite3_commit_hook(c.raw(), self ? &CommitCounter::on_commit : nullptr, self);
            return {};
        });
    }
    // Static, as SQLite takes a plain C function; the counter arrives as the user pointer.
    // Returning 0 lets the commit go on, while any other value would turn it into a rollback.
    static int on_commit(void* self) {
        ++static_cast<CommitCounter*>(self)->m_count;
        return 0;
    }
    persistence::store::Database& m_db;
    int m_count = 0;
};

// Pads to four digits, so 1 gives "/old/0001". The set is unordered: which paths share a chunk
// does not follow from their numbers.
Paths numbered(const char* prefix, int n) {
    Paths out;
    for (int i = 0; i < n; ++i) out.insert(fmt::format("{}/{:04}", prefix, i));
    return out;
}

class FolderDiff : public ::testing::Test {
protected:
    // The parent is pasted in as SQL, quotes included, which lets a test pass NULL. Name 'x' and
    // creation time 5 are marks: a row that still has them was not written anew.
    void add_folders(std::int64_t source, const Paths& paths, const char* parent = "'/'") {
        std::string sql;
        for (const auto& p : paths)
            sql += fmt::format("INSERT INTO folders (source_id, path, name, created_at, parent_path) "
                               "VALUES ({}, '{}', 'x', 5, {});",
                               source, p, parent);
        cat.exec("BEGIN;" + sql + "COMMIT;");
    }
    std::expected<Counts, std::string> diff(const Paths& remote) {
        return apply_cloud_folder_diff(cat.db(), 1, remote);
    }
    std::string folders() {
        return cat.rows("SELECT path, name, parent_path FROM folders WHERE source_id = 1 ORDER BY path");
    }

    testing::SyncCatalogue cat;
};

// 2500 removals and 2500 writes, each in transactions of 1000, 1000 and 500.
TEST_F(FolderDiff, WorksInChunksOfAThousand) {
    add_folders(1, numbered("/old", 2500));
    // The same path as a stale folder, but under another source: the removal must leave it alone.
    add_folders(2, {"/old/0001"});
    Paths remote = numbered("/new", 2500);
    // Created after the seeding, so that only the commits of the diff are counted: three for the
    // removals and three for the writes.
    CommitCounter commits(cat.db());
    auto result = diff(remote);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, Counts(2500, 2500));
    EXPECT_EQ(commits.count(), 6);
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM folders WHERE source_id = 1 AND path LIKE '/new/%'"), 2500);
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM folders WHERE source_id = 1"), 2500);
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM folders WHERE source_id = 2"), 1);
}

struct DiffCase {
    const char* what;
    Paths stored;
    Paths remote;
    Counts counts;
    const char* rows;
};

TEST_F(FolderDiff, MakesTheRowsEqualTheListing) {
    // The rows show which folders were touched: name 'x' means left as stored, a real name means
    // written by the diff. Paths compare by exact case, so "/Docs" to "/docs" is one removal and
    // one write. "bare", without a slash, gets "/" as its parent.
    const DiffCase cases[] = {
        {"empty listing", {"/a", "/a/b"}, {}, {2, 0}, ""},
        {"nothing to do", {"/a", "/b"}, {"/a", "/b"}, {0, 0}, "/a|x|/\n/b|x|/\n"},
        {"renamed in case only", {"/Docs"}, {"/docs"}, {1, 1}, "/docs|docs|/\n"},
        // Only the stale path itself goes: "/a_b" is no pattern for "/axb".
        {"exact paths", {"/a_b", "/axb", "/a_b/c"}, {"/axb", "/a_b/c"}, {1, 0}, "/a_b/c|x|/\n/axb|x|/\n"},
        {"names and parents", {}, {"/top", "bare", "/top/in"}, {0, 3}, "/top|top|/\n/top/in|in|/top\nbare|bare|/\n"},
    };
    for (const auto& c : cases) {
        cat.exec("DELETE FROM folders");
        add_folders(1, c.stored);
        auto result = diff(c.remote);
        ASSERT_TRUE(result) << c.what << ": " << result.error();
        EXPECT_EQ(*result, c.counts) << c.what;
        EXPECT_EQ(folders(), c.rows) << c.what;
    }
}

// Parent paths are compared only once the deferred index says they are kept.
TEST_F(FolderDiff, RepairsMissingParentsOnceTheyAreKept) {
    add_folders(1, {"/a", "/a/b"}, "NULL");
    const Paths remote = {"/a", "/a/b"};
    // Without the index the missing parents are neither repaired nor counted, although both rows
    // lack them.
    auto before_index = diff(remote);
    ASSERT_TRUE(before_index);
    EXPECT_EQ(*before_index, Counts(0, 0));
    EXPECT_EQ(folders(), "/a|x|NULL\n/a/b|x|NULL\n");

    cat.exec(persistence::index_names::CREATE_FOLDERS_SOURCE_PARENT_NAME);
    auto repaired = diff(remote);
    ASSERT_TRUE(repaired);
    // A repair counts as a write, so two rows give two writes and no removal.
    EXPECT_EQ(*repaired, Counts(0, 2));
    // Existing rows keep their name and creation time.
    EXPECT_EQ(cat.rows("SELECT path, name, created_at, parent_path FROM folders ORDER BY path"),
              "/a|x|5|/\n/a/b|x|5|/a\n");
}

TEST_F(FolderDiff, AFailedWriteChunkIsRolledBackAlone) {
    add_folders(1, {"/stale"});
    cat.exec("CREATE TRIGGER refuse BEFORE INSERT ON folders WHEN NEW.path = '/new/2400' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto result = diff(numbered("/new", 2500));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "refused");
    // The removals were committed before the writes began, so the stale folder stays gone although
    // the diff failed.
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM folders WHERE path = '/stale'"), 0);
    auto written = cat.number("SELECT COUNT(*) FROM folders WHERE source_id = 1");
    // Leaves 0, 1000 or 2000 rows, depending on which chunk holds the refused path. Going on after
    // a failure in the first chunk would leave 1500, which this line catches.
    EXPECT_EQ(written % 1000, 0) << written;
    EXPECT_LT(written, 2500);
}

// A chunk is one transaction: whichever of its three folders fails, none stays.
TEST_F(FolderDiff, AFailingFolderTakesItsWholeChunkBack) {
    add_folders(1, {"/stale"});
    cat.exec("CREATE TRIGGER refuse BEFORE INSERT ON folders WHEN NEW.path = '/c' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto result = diff({"/a", "/b", "/c"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "refused");
    EXPECT_EQ(folders(), "");
}

TEST_F(FolderDiff, AFailedRemovalWritesNothing) {
    add_folders(1, {"/stale"});
    cat.exec("CREATE TRIGGER keep BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    auto result = diff({"/fresh"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "kept");
    // Removals run first and their failure ends the diff, so "/fresh" is not added beside the
    // folder that could not be removed.
    EXPECT_EQ(folders(), "/stale|x|/\n");
}

} // namespace
} // namespace quillmoor::cloud::sync
