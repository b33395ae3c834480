#include "cloud/sync/change_batch.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "persistence/db/database.hpp"
#include "sync_fixture.hpp"

namespace quillmoor::cloud::sync {
namespace {

using models::change_item::ChangeItem;
using qmt_set = std::unordered_set<std::string>;
using testing::deletion;
using testing::file_change;
using testing::folder_change;

// Source 1 holds a tagged and labelled file that will move, one indexed
// before it had a remote id, and look-alike subtrees ("a_b" beside "axb",
// "/Photos" beside "/photos"); source 2 shares a path and a remote id with it.
constexpr const char* FIXTURE = R"sql(
INSERT INTO files (id, source_id, name, extension, path, size, modified_at, remote_id, parent_path) VALUES
    (10, 1, 'old.txt', 'txt', '/docs/old.txt', 1, 1, 'r-move', '/docs'),
    (11, 1, 'u.txt', 'txt', '/up/u.txt', 1, 1, NULL, '/up'),
    (12, 1, 'x.txt', 'txt', '/a_b/x.txt', 1, 1, 'r-ab', '/a_b'),
    (13, 1, 'y.txt', 'txt', '/axb/y.txt', 1, 1, 'r-axb', '/axb'),
    (14, 1, 'a_bc.txt', 'txt', '/a_bc.txt', 1, 1, 'r-abc', '/'),
    (15, 1, 'p.jpg', 'jpg', '/Photos/p.jpg', 1, 1, 'r-P', '/Photos'),
    (16, 1, 'q.jpg', 'jpg', '/photos/q.jpg', 1, 1, 'r-p', '/photos'),
    (17, 1, 'gone.txt', 'txt', '/gone.txt', 1, 1, 'r-gone', '/'),
    (18, 1, 'old.tmp', 'tmp', '/old.tmp', 1, 1, 'r-tmp', '/'),
    (20, 2, 'x.txt', 'txt', '/a_b/x.txt', 1, 1, 'r-ab', '/a_b');
UPDATE sources SET file_count = CASE id WHEN 1 THEN 9 ELSE 1 END;
INSERT INTO folders (source_id, path, name, created_at, parent_path) VALUES
    (1, '/a_b', 'a_b', 1, '/'), (1, '/axb', 'axb', 1, '/'), (1, '/Photos', 'Photos', 1, '/'),
    (1, '/photos', 'photos', 1, '/'), (2, '/a_b', 'a_b', 1, '/');
INSERT INTO tags (id, name, created_at) VALUES (1, 'keep', 0);
INSERT INTO file_tags (file_id, tag_id, created_at) VALUES (10, 1, 0), (11, 1, 0);
INSERT INTO color_labels (id, name, color_key, sort_order, created_at) VALUES (100, 'Mine', 'red', 9, 0);
INSERT INTO file_color_labels (file_id, color_label_id, created_at) VALUES (10, 100, 0);
)sql";

class ChangeBatch : public ::testing::Test {
protected:
    void SetUp() override { cat.exec(FIXTURE); }

    types::Result<void> apply_batch(const std::vector<ChangeItem>& changes, const IgnoreGlobSet* ignore = nullptr) {
        return apply_change_batch(cat.db(), emitter, 1, changes, ignore, counters, {&remote_ids, &folder_paths});
    }

    testing::SyncCatalogue cat;
    testing::RecordingEmitter emitter;
    SyncCounters counters;
    qmt_set remote_ids;
    qmt_set folder_paths;
};

TEST_F(ChangeBatch, AppliesEveryKindOfChange) {
    auto ignore = build_ignore_glob_set({"*.TMP", "Node_Modules"});
    ChangeItem odd_folder = folder_change("/odd\xff");
    odd_folder.name = "odd";
    ChangeItem root = folder_change("/");
    root.name = "Root";
    const std::vector<ChangeItem> changes = {
        file_change("r-new", "/new.txt"),
        file_change("r-new", "/new.txt", 5), // the same file again: an update
        file_change("r-new", "/new.txt", 5), // listed again unchanged: no update
        file_change("r-move", "/docs/sub/Renamed.MD", 7),
        file_change("r-up", "/up/u.txt", 3), // adopted by path
        deletion("r-gone", "/gone.txt"),
        deletion("dbx:/a_b", "/a_b"),       // no such remote id: the subtree goes
        deletion("dbx:/photos", "/Photos"), // case-sensitive share
        deletion("r-tmp", "/old.tmp"),      // ignored names are still deleted
        folder_change("/docs/sub"),
        root,
        odd_folder,
        file_change("r-i1", "/b.tmp"),
        file_change("r-i2", "/src/node_modules/lib.js"),
        folder_change("/node_modules"),
    };
    auto applied = apply_batch(changes, &*ignore);
    ASSERT_TRUE(applied) << applied.error().display();

    EXPECT_EQ(counters.added, 1u);
    EXPECT_EQ(counters.updated, 3u);
    EXPECT_EQ(counters.deleted, 4u);
    EXPECT_EQ(remote_ids, (qmt_set{"r-new", "r-move", "r-up"}));
    EXPECT_EQ(folder_paths, (qmt_set{"/docs/sub", "/", "/odd\xff"}));
    EXPECT_TRUE(emitter.events().empty());

    EXPECT_EQ(cat.rows("SELECT id, remote_id, name, extension, path, size, parent_path FROM files "
                       "WHERE source_id = 1 AND id < 19 ORDER BY id"),
              "10|r-move|Renamed.MD|md|/docs/sub/Renamed.MD|7|/docs/sub\n"
              "11|r-up|u.txt|txt|/up/u.txt|3|/up\n"
              "13|r-axb|y.txt|txt|/axb/y.txt|1|/axb\n"
              "14|r-abc|a_bc.txt|txt|/a_bc.txt|1|/\n"
              "16|r-p|q.jpg|jpg|/photos/q.jpg|1|/photos\n");
    EXPECT_EQ(cat.rows("SELECT remote_id, path, size FROM files WHERE id > 20"), "r-new|/new.txt|5\n");
    EXPECT_EQ(cat.rows("SELECT id, path FROM files WHERE source_id = 2"), "20|/a_b/x.txt\n");
    // Updated rows kept their tags and label; nothing was replaced.
    EXPECT_EQ(cat.rows("SELECT file_id, tag_id FROM file_tags ORDER BY file_id"), "10|1\n11|1\n");
    EXPECT_EQ(cat.rows("SELECT file_id, color_label_id FROM file_color_labels"), "10|100\n");
    EXPECT_EQ(cat.rows("SELECT source_id, path, name, parent_path FROM folders ORDER BY source_id, path"),
              "1|/|Root|/\n1|/axb|axb|/\n1|/docs/sub|sub|/docs\n1|/odd\xff|odd|/\n1|/photos|photos|/\n"
              "2|/a_b|a_b|/\n");
    EXPECT_EQ(cat.number("SELECT file_count FROM sources WHERE id = 1"), 6);
    auto mismatches = cat.db().with_connection_mut([](persistence::Connection& c) {
        return persistence::DbResult<std::vector<testing::CountMismatch>>(testing::file_count_mismatches(c));
    });
    EXPECT_TRUE(mismatches->empty());
}

// A name with a control or bidirectional formatting character, in the item's
// name or anywhere in its path, is skipped; the items around it are stored.
TEST_F(ChangeBatch, NamesWithControlOrBidiCharactersAreSkipped) {
    ChangeItem renamed = file_change("r-named", "/plain.txt");
    renamed.name = "plain\u200F.txt";
    const std::vector<ChangeItem> changes = {
        file_change("r-rlo", "/invoice\u202Etxt.exe"),
        file_change("r-isolate", "/\u2066in/f.txt"),
        folder_change("/left\u202A"),
        file_change("r-bell", "/bell\a.txt"),
        renamed,
        file_change("r-fine", "/fine.txt"),
        folder_change("/kept"),
    };
    ASSERT_TRUE(apply_batch(changes));
    EXPECT_EQ(cat.rows("SELECT remote_id, name FROM files WHERE id > 20"), "r-fine|fine.txt\n");
    EXPECT_EQ(cat.rows("SELECT path FROM folders WHERE source_id = 1 AND path IN ('/kept', '/left\u202A')"), "/kept\n");
}

// Names and paths that would leave the source's root or name another place
// than they say, once joined to a local folder or sent back to the
// provider: each is skipped, the items around it are stored, and a deletion
// at such a path removes nothing.
TEST_F(ChangeBatch, EntriesWithDotSegmentsOrNamesThatAreNoLastComponentAreSkipped) {
    struct Case {
        const char* name;
        const char* path;
        bool folder;
    };
    const Case refused[] = {
        {"..", "/A/..", false},
        {".", "/A/.", false},
        {"../escape.txt", "/A/../escape.txt", false},
        {"x.txt", "/A/../../x.txt", false},
        {"a/b.txt", "/A/a/b.txt", false},
        {"other.txt", "/A/f.txt", false},
        {"f.txt", "/A//f.txt", false},
        {"f.txt", "A/f.txt", false},
        {"f.txt", "/", false},
        {"..", "/A/..", true},
        {"B", "/A/../B", true},
        {"a/b", "/A/a/b", true},
        {"C", "/C/", true},
    };
    std::vector<ChangeItem> changes;
    int n = 0;
    for (const auto& c : refused) {
        ChangeItem item = c.folder ? folder_change(c.path) : file_change(fmt::format("r-bad-{}", n++), c.path);
        item.name = c.name;
        changes.push_back(item);
    }
    changes.push_back(file_change("r-fine", "/A/fine.txt"));
    changes.push_back(folder_change("/A"));
    changes.push_back(deletion("dbx:/a_b/..", "/a_b/.."));
    changes.push_back(deletion("dbx:/axb/.", "/axb/."));
    ASSERT_TRUE(apply_batch(changes));
    EXPECT_EQ(cat.rows("SELECT remote_id, path FROM files WHERE id > 20"), "r-fine|/A/fine.txt\n");
    EXPECT_EQ(cat.rows("SELECT path FROM folders WHERE source_id = 1 AND path NOT IN ('/a_b', '/axb', '/Photos', "
                       "'/photos') ORDER BY path"),
              "/A\n");
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM files WHERE source_id = 1 AND path IN ('/a_b/x.txt', '/axb/y.txt')"), 2);
    EXPECT_EQ(counters.deleted, 0u);
}

// A file that becomes a folder, by its own id (Graph's facet, Dropbox's
// tag) or at its path (a new id): the file row gives way with its tag and
// label, counted as a deletion, and the path holds the folder alone.
TEST_F(ChangeBatch, AFileThatBecomesAFolderGivesWay) {
    ChangeItem same_id = folder_change("/docs/old.txt");
    same_id.remote_id = "r-move";
    ChangeItem at_path = folder_change("/gone.txt");
    at_path.remote_id = "id:new-folder";
    ASSERT_TRUE(apply_batch({same_id, at_path}));
    EXPECT_EQ(counters.deleted, 2u);
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM files WHERE id IN (10, 17)"), 0);
    EXPECT_EQ(cat.rows("SELECT file_id FROM file_tags ORDER BY file_id"), "11\n");
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM file_color_labels"), 0);
    EXPECT_EQ(cat.rows("SELECT path FROM folders WHERE source_id = 1 AND path IN ('/docs/old.txt', '/gone.txt') "
                       "ORDER BY path"),
              "/docs/old.txt\n/gone.txt\n");
    EXPECT_EQ(cat.number("SELECT file_count FROM sources WHERE id = 1"), 7);
    // Listed again, nothing more goes; the other source's rows stay.
    ASSERT_TRUE(apply_batch({same_id, at_path}));
    EXPECT_EQ(counters.deleted, 2u);
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM files WHERE source_id = 2"), 1);
}

// Dropbox deletions carry path_lower and maybe no path_display: they name
// a stored path in any case, as Dropbox compares paths, down to the stored
// subtree; a share's deletion stays case-exact.
TEST_F(ChangeBatch, CaseBlindDeletionsFindTheStoredPath) {
    cat.exec(R"sql(
INSERT INTO files (id, source_id, name, extension, path, size, modified_at, remote_id, parent_path) VALUES
    (30, 1, 'f00.txt', 'txt', '/A/f00.txt', 1, 1, 'id:f00', '/A'),
    (31, 1, 'f01.txt', 'txt', '/A/f01.txt', 1, 1, 'id:f01', '/A'),
    (32, 1, 'x.txt', 'txt', '/B/x.txt', 1, 1, 'id:x', '/B'),
    (33, 1, 'y.txt', 'txt', '/B/Sub/y.txt', 1, 1, 'id:y', '/B/Sub'),
    (34, 1, 'Nöel.TXT', 'txt', '/Été/Nöel.TXT', 1, 1, 'id:n', '/Été');
UPDATE sources SET file_count = file_count + 5 WHERE id = 1;
INSERT INTO folders (source_id, path, name, created_at, parent_path) VALUES
    (1, '/A', 'A', 1, '/'), (1, '/B', 'B', 1, '/'), (1, '/B/Sub', 'Sub', 1, '/B'), (1, '/Été', 'Été', 1, '/');
)sql");
    auto blind = [](std::string path) {
        ChangeItem item = deletion(path, path);
        item.case_blind = true;
        return item;
    };
    ASSERT_TRUE(apply_batch({blind("/a/f00.txt"), blind("/b"), blind("/été/nöel.txt"), blind("/nothing/here"),
                             deletion("dbx:/photos", "/PHOTOS")}));
    EXPECT_EQ(counters.deleted, 4u);
    EXPECT_EQ(cat.rows("SELECT path FROM files WHERE id >= 30 ORDER BY id"), "/A/f01.txt\n");
    EXPECT_EQ(cat.rows("SELECT path FROM folders WHERE source_id = 1 AND path IN ('/A', '/B', '/B/Sub', '/Été', "
                       "'/Photos', '/photos') ORDER BY path"),
              "/A\n/Photos\n/photos\n/Été\n");
    auto mismatches = cat.db().with_connection_mut([](persistence::Connection& c) {
        return persistence::DbResult<std::vector<testing::CountMismatch>>(testing::file_count_mismatches(c));
    });
    EXPECT_TRUE(mismatches->empty());
}

// A page larger than one transaction is written in parts; a cancellation
// that arrives between two items (here from inside the 2,100th insert)
// rolls back the part in progress whole, keeps the parts before, and
// writes nothing more.
TEST_F(ChangeBatch, ACancelBetweenItemsRollsBackThePartInProgress) {
    CancellationToken cancel;
    cat.db().with_connection_mut([&](persistence::Connection& c) -> persistence::DbResult<void> {
        auto fire = [](sqlite3_context* context, int, sqlite3_value**) {
            static_cast<CancellationToken*>(sqlite3_user_data(context))->cancel();
        };
        EXPECT_EQ(sqlite3_create_function(c.raw(), "test_cancel", 0, SQLITE_UTF8, &cancel, fire, nullptr, nullptr),
                  SQLITE_OK);
        return {};
    });
    cat.exec("CREATE TRIGGER cancel_midway AFTER INSERT ON files WHEN NEW.name = 'n2100.txt' "
             "BEGIN SELECT test_cancel(); END;");
    std::vector<ChangeItem> changes;
    for (int i = 1; i <= 3 * static_cast<int>(ITEMS_PER_TRANSACTION); ++i)
        changes.push_back(file_change(fmt::format("r-n{}", i), fmt::format("/n{}.txt", i)));
    auto applied = apply_change_batch(cat.db(), emitter, 1, changes, nullptr, counters, {}, &cancel);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().kind, types::CloudErrorKind::Cancelled);
    EXPECT_TRUE(emitter.events().empty());
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM files WHERE remote_id LIKE 'r-n%'"),
              static_cast<std::int64_t>(ITEMS_PER_TRANSACTION));
    EXPECT_EQ(cat.number("SELECT file_count FROM sources WHERE id = 1"),
              9 + static_cast<std::int64_t>(ITEMS_PER_TRANSACTION));
}

// While a huge page is written, another writer (a command, another
// account's sync) that asks for the catalogue gets it between two parts of
// the page rather than after the whole page.
TEST_F(ChangeBatch, AnotherWriterGetsInBetweenThePartsOfAHugePage) {
    struct Probe {
        persistence::store::Database* db = nullptr;
        std::thread other;
        std::atomic<bool> other_done{false};
        bool done_before_the_end = false;
    } probe;
    probe.db = &cat.db();
    cat.db().with_connection_mut([&](persistence::Connection& c) -> persistence::DbResult<void> {
        auto start = [](sqlite3_context* context, int, sqlite3_value**) {
            auto* p = static_cast<Probe*>(sqlite3_user_data(context));
            p->other = std::thread([p] {
                auto wrote = p->db->with_connection_mut([](persistence::Connection& w) {
                    return w.execute("INSERT INTO tags (name, created_at) VALUES ('meanwhile', 0)");
                });
                p->other_done = wrote.has_value();
            });
        };
        auto look = [](sqlite3_context* context, int, sqlite3_value**) {
            auto* p = static_cast<Probe*>(sqlite3_user_data(context));
            p->done_before_the_end = p->other_done.load();
        };
        EXPECT_EQ(sqlite3_create_function(c.raw(), "test_start", 0, SQLITE_UTF8, &probe, start, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_create_function(c.raw(), "test_look", 0, SQLITE_UTF8, &probe, look, nullptr, nullptr),
                  SQLITE_OK);
        return {};
    });
    const int parts = 4;
    const int total = parts * static_cast<int>(ITEMS_PER_TRANSACTION);
    cat.exec(
        "CREATE TRIGGER start_other AFTER INSERT ON files WHEN NEW.name = 'n10.txt' BEGIN SELECT test_start(); END;");
    cat.exec(fmt::format("CREATE TRIGGER look_at_other AFTER INSERT ON files WHEN NEW.name = 'n{}.txt' "
                         "BEGIN SELECT test_look(); END;",
                         total));
    std::vector<ChangeItem> changes;
    for (int i = 1; i <= total; ++i)
        changes.push_back(file_change(fmt::format("r-n{}", i), fmt::format("/n{}.txt", i)));
    ASSERT_TRUE(apply_batch(changes));
    probe.other.join();
    EXPECT_TRUE(probe.other_done);
    EXPECT_TRUE(probe.done_before_the_end);
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM files WHERE remote_id LIKE 'r-n%'"), total);
}

// The third item fails inside SQLite: the first two must not remain, the
// error is emitted once, and the counters show how far the batch got.
TEST_F(ChangeBatch, AFailingItemLeavesNothingWritten) {
    cat.exec("CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.name = 'third.txt' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto before = cat.rows("SELECT * FROM files ORDER BY id") + cat.rows("SELECT * FROM folders ORDER BY id") +
                  cat.rows("SELECT * FROM sources ORDER BY id");
    const std::vector<ChangeItem> changes = {
        folder_change("/new-folder"),
        file_change("r-move", "/moved.txt"),
        file_change("r-3", "/third.txt"),
        file_change("r-4", "/fourth.txt"),
    };
    auto applied = apply_batch(changes);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), types::CloudError::database("refused"));

    auto after = cat.rows("SELECT * FROM files ORDER BY id") + cat.rows("SELECT * FROM folders ORDER BY id") +
                 cat.rows("SELECT * FROM sources ORDER BY id");
    EXPECT_EQ(after, before);
    auto events = emitter.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "cloud-sync-error");
    EXPECT_EQ(events[0].payload.dump(), R"({"sourceId":1,"error":"Database error: refused"})");
    EXPECT_EQ(counters.updated, 1u);
    EXPECT_EQ(counters.added, 0u);
    EXPECT_EQ(folder_paths, qmt_set{"/new-folder"});

    // The writer is usable again and the next batch commits.
    ASSERT_TRUE(apply_batch({file_change("r-4", "/fourth.txt")}));
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM files WHERE remote_id = 'r-4'"), 1);
}

// Dropping a deleted folder's own rows may fail without costing the batch.
TEST_F(ChangeBatch, AFolderRowThatWillNotGoDoesNotStopTheBatch) {
    cat.exec("CREATE TRIGGER keep_folders BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    ASSERT_TRUE(apply_batch({deletion("dbx:/a_b", "/a_b"), file_change("r-after", "/after.txt")}));
    EXPECT_EQ(counters.deleted, 1u);
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM files WHERE path IN ('/a_b/x.txt', '/after.txt') AND source_id = 1"), 1);
    EXPECT_EQ(cat.number("SELECT COUNT(*) FROM folders WHERE source_id = 1 AND path = '/a_b'"), 1);
}

struct IgnoreCase {
    const char* path;
    const char* name;
    bool ignored;
};

TEST(IgnorePatterns, MatchNamesAndFolderNamesInAnyCase) {
    auto set = build_ignore_glob_set({"*.TMP", "Node_Modules", "{build,dist}", "a/b", "cache?", "\\*star", "[abc"});
    ASSERT_TRUE(set);
    const IgnoreCase cases[] = {
        {"/x/file.tmp", "file.tmp", true},
        {"/x/FILE.Tmp", "FILE.Tmp", true},
        {"/NODE_MODULES/pkg/i.js", "i.js", true},
        {"/src/dist", "dist", true},
        {"/src/build/out.o", "out.o", true},
        {"/src/distro", "distro", false},
        {"/a/b", "b", false}, // a pattern with "/" matches nothing
        {"/cache1/x", "x", true},
        {"/cache/x", "x", false},
        {"/s/*star", "*star", true},
        {"/s/xstar", "xstar", false},
        {"/ok/readme.md", "readme.md", false},
        // The name is tested even when the path says otherwise.
        {"/ok/readme.md", "notes.tmp", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_ignored_cloud_path(c.path, c.name, *set), c.ignored) << c.path;
}

TEST(IgnorePatterns, NothingUsableGivesNoSet) {
    EXPECT_FALSE(build_ignore_glob_set({}));
    EXPECT_FALSE(build_ignore_glob_set({"[abc", "{a,b", "x\\", "a}"}));
}

} // namespace
} // namespace quillmoor::cloud::sync
