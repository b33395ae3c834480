/*
 * Tests the migrations that are run on an already opened catalogue: phases that fill in missing
 * parent paths, build indexes and recount the files of each source. A phase with work to do sends
 * a start event and then a complete or an error event; a finished phase sends nothing, and one
 * that cannot find out whether it is needed sends an error alone. Most tests prepare a catalogue,
 * run the phases with a recording emitter and compare the reduced event list, then the rows and
 * indexes left behind. The windowed backfill is also tested by itself.
 */
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/job_fixtures.hpp"
#include "helpers/recording_emitter.hpp"
#include "maintenance/deferred_migrations.hpp"
#include "persistence/schema/backfill.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/schema.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using namespace quillmoor::persistence;
using namespace quillmoor::testing::jobs;
using quillmoor::testing::RecordingEmitter;
using quillmoor::testing::TempCatalogue;
namespace names = quillmoor::persistence::index_names;

namespace {

// The order is that of the phases, two entries each. A test that expects one phase to fail
// replaces an entry by its position, so moving a line here changes what that test means.
const std::vector<std::string> ALL_PHASES_COMPLETE{
    "migration-start Optimizing file index",    "migration-complete Optimizing file index",
    "migration-start Building folder index",    "migration-complete Building folder index",
    "migration-start Building subfolder index", "migration-complete Building subfolder index",
    "migration-start Recounting files",         "migration-complete Recounting files",
    "migration-start Optimizing refresh index", "migration-complete Optimizing refresh index",
};

// Marks every phase but the recount as done, so a test sees that phase alone.
void build_deferred_indexes(const Database& db) {
    // These five indexes settle four phases, since the first two both belong to the file index
    // phase. The recount depends on a settings row instead and stays open.
    for (const char* sql : {names::CREATE_FILES_SOURCE_TOP_NAME, names::CREATE_FILES_SOURCE_SHOWN_NAME,
                            names::CREATE_FILES_SOURCE_PARENT_NAME, names::CREATE_FOLDERS_SOURCE_PARENT_NAME,
                            names::CREATE_FILES_SOURCE_GENERATION})
        exec(db, sql);
}

// Each call uses a new emitter, so the result holds the events of this run only, and an empty list
// means that no phase found work.
std::vector<std::string> run_and_shape(const Database& db) {
    RecordingEmitter emitter;
    deferred::run_deferred_migrations(db, emitter);
    return shape_of(emitter.events());
}

} // namespace

TEST(DeferredMigrations, FreshCatalogueRunsEveryPhaseOnceThenNothing) {
    TempCatalogue catalogue;
    RecordingEmitter emitter;
    deferred::run_deferred_migrations(catalogue.db(), emitter);
    EXPECT_EQ(shape_of(emitter.events()), ALL_PHASES_COMPLETE);
    for (const auto& event : emitter.events()) {
        if (event.name == "migration-start") {
            // The catalogue holds no rows yet, so every estimate is 0, but the phases still run to
            // create their indexes and store the revision.
            EXPECT_EQ(event.payload.at("estimatedRows"), 0);
        }
    }
    EXPECT_EQ(query_text(catalogue.db(), "SELECT value FROM settings WHERE key = 'file_counts_recompute_revision'"),
              "2");
    for (const char* index :
         {names::FILES_SOURCE_TOP_NAME, names::FILES_SOURCE_SHOWN_NAME, names::FILES_SOURCE_PARENT_NAME,
          names::FOLDERS_SOURCE_PARENT_NAME, names::FILES_SOURCE_GENERATION})
        EXPECT_TRUE(index_exists(catalogue.db(), index)) << index;

    // The indexes and the revision written by the first run are what keep the second one silent.
    EXPECT_TRUE(run_and_shape(catalogue.db()).empty());
}

// A generated catalogue as an older version left it: parent paths missing,
// stored counts wrong, an old recount marker.
TEST(DeferredMigrations, GeneratedCatalogueIsBackfilledIndexedAndRecounted) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    add_source_with_files(db, 1, 250'000, ParentPaths::Missing);
    add_source_with_files(db, 2, 50'000, ParentPaths::Missing);
    add_folders(db, 1, 3'000);
    // The false count of 7 for source 2 shows up again in an estimate below, which proves where
    // that number is read from.
    exec(db, "UPDATE sources SET file_count = 7 WHERE id = 2;"
             "INSERT INTO settings (key, value) VALUES ('file_counts_recomputed_v1', 'true');");

    RecordingEmitter emitter;
    deferred::run_deferred_migrations(db, emitter);

    EXPECT_EQ(shape_of(emitter.events()), ALL_PHASES_COMPLETE);
    auto starts = emitter.events();
    // With only the starts left, the position equals the phase: 1 is the folder index, 2 the
    // subfolder index and 4 the refresh index.
    std::erase_if(starts, [](const auto& e) { return e.name != "migration-start"; });
    ASSERT_EQ(starts.size(), 5u);
    // That is 250,000 for source 1 plus the false 7 for source 2. By the last phase the recount
    // has corrected the 7 to 50,000, so the estimate there is 300,000.
    EXPECT_EQ(starts[1].payload.at("estimatedRows"), 250'007); // the stored counts, before the recount
    EXPECT_EQ(starts[2].payload.at("estimatedRows"), 3'000);
    EXPECT_EQ(starts[4].payload.at("estimatedRows"), 300'000);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM files WHERE parent_path IS NULL"), 0);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM folders WHERE parent_path IS NULL"), 0);
    EXPECT_EQ(query_text(db, "SELECT parent_path FROM files WHERE path = '/src1/d7/f7.txt'"), "/src1/d7");
    EXPECT_TRUE(counts_exact(db));
    // The marker of the older recount is removed, not just ignored.
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM settings WHERE key = 'file_counts_recomputed_v1'"), 0);
}

TEST(DeferredMigrations, StartedThreadSendsTheSameEventsAndLetsGo) {
    TempCatalogue catalogue;
    auto emitter = std::make_shared<RecordingEmitter>();
    // Declared last, so the runtime is destroyed before the emitter and the catalogue its job
    // works with.
    support::Runtime runtime(1, 1);
    deferred::start_deferred_migrations(runtime, catalogue.db(), emitter);
    // The job drops its copy of the emitter only when the job has ended.
    ASSERT_TRUE(wait_until([&] { return emitter.use_count() == 1; }));
    // The test now holds the only reference, so no further event can be added while the list is
    // read.
    EXPECT_EQ(shape_of(emitter->events()), ALL_PHASES_COMPLETE);
}

TEST(DeferredMigrations, ParentPathRules) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    // The raw string keeps the backslashes as single characters. Row 4 is a member of the archive
    // in row 3, and row 5 already has a parent path that does not fit its own path.
    exec(db, R"sql(
        INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 's', '/', 0);
        INSERT INTO files (id, source_id, name, path, size, modified_at, archive_id, parent_path) VALUES
            (1, 1, 'a.txt', '/a.txt', 0, 0, NULL, NULL),
            (2, 1, 'b.mp3', '/music/b.mp3', 0, 0, NULL, NULL),
            (3, 1, 'in.zip', '/music/in.zip', 0, 0, NULL, NULL),
            (4, 1, 'member.txt', '/music/in.zip/member.txt', 0, 0, 3, NULL),
            (5, 1, 'kept.txt', '/x/kept.txt', 0, 0, NULL, '/elsewhere'),
            (6, 1, 'c\d.txt', '/a\b/c\d.txt', 0, 0, NULL, NULL),
            (7, 1, 'e.txt', '/deep/er/e.txt', 0, 0, NULL, NULL);
        INSERT INTO folders (id, source_id, path, name, created_at) VALUES
            (1, 1, '/music', 'music', 0), (2, 1, '/music/rock', 'rock', 0), (3, 1, 'loose', 'loose', 0),
            (4, 1, '/a\b', 'a\b', 0);
        UPDATE sources SET file_count = 7 WHERE id = 1;
    )sql");
    deferred::run_deferred_migrations(db, *std::make_shared<RecordingEmitter>());

    // COALESCE turns a missing parent path into the text NULL, so that it can be compared like the
    // others.
    auto file_parent = [&](int id) {
        return query_text(db, "SELECT COALESCE(parent_path, 'NULL') FROM files WHERE id = " + std::to_string(id));
    };
    // For a file directly below the root the part before the last slash is empty, and the parent
    // is stored as a single slash.
    EXPECT_EQ(file_parent(1), "/");
    EXPECT_EQ(file_parent(2), "/music");
    // An archive member gets no parent path, although its path contains several slashes.
    EXPECT_EQ(file_parent(4), "NULL");
    // Only missing values are filled in; deriving this one again would have given /x.
    EXPECT_EQ(file_parent(5), "/elsewhere");
    // Just the forward slash separates folders: the last one in this path stands before c\d.txt,
    // so the backslash in the folder name stays part of the parent.
    EXPECT_EQ(file_parent(6), "/a\\b");
    EXPECT_EQ(file_parent(7), "/deep/er");
    auto folder_parent = [&](int id) {
        return query_text(db, "SELECT parent_path FROM folders WHERE id = " + std::to_string(id));
    };
    EXPECT_EQ(folder_parent(1), "/");
    EXPECT_EQ(folder_parent(2), "/music");
    // A path without any slash falls back to the root.
    EXPECT_EQ(folder_parent(3), "/");
    EXPECT_EQ(folder_parent(4), "/");
}

TEST(DeferredMigrations, RecountRunsUntilTheRevisionReadsTwo) {
    struct Case {
        const char* stored; // nullptr: no row
        bool runs;
    } cases[] = {{nullptr, true}, {"'0'", true}, {"'1'", true}, {"'abc'", true}, {"'2'", false}, {"'7'", false}};
    // A missing row and text that is not a number are treated like a revision below 2. A higher
    // one such as 7 counts as done, so the check is for at least 2, not for equality.
    for (const auto& c : cases) {
        TempCatalogue catalogue;
        build_deferred_indexes(catalogue.db());
        if (c.stored)
            exec(catalogue.db(),
                 std::string("INSERT INTO settings (key, value) VALUES ('file_counts_recompute_revision', ") +
                     c.stored + ")");
        auto shape = run_and_shape(catalogue.db());
        // The other phases are settled beforehand, so two events are the start and the completion
        // of the recount.
        EXPECT_EQ(shape.size(), c.runs ? 2u : 0u) << (c.stored ? c.stored : "no row");
    }
}

TEST(DeferredMigrations, RecountOverwritesAWrongCountIncludingArchiveMembers) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    // The first recursive query makes files 1 to 6, the second makes 7 to 10 as members of archive
    // 1. The recount must therefore replace the stored 3 by 10; leaving out the members would give
    // 6.
    exec(db, R"sql(
        INSERT INTO sources (id, type, name, path, created_at, file_count) VALUES (1, 'local', 's', '/s', 0, 3);
        INSERT INTO files (id, source_id, name, path, size, modified_at, archive_id, parent_path)
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
        SELECT i, 1, 'f' || i, '/s/f' || i, 0, 0, NULL, '/s' FROM n;
        INSERT INTO files (id, source_id, name, path, size, modified_at, archive_id)
        WITH RECURSIVE n(i) AS (SELECT 7 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
        SELECT i, 1, 'm' || i, '/s/f1/m' || i, 0, 0, 1 FROM n;
    )sql");
    build_deferred_indexes(db);
    run_and_shape(db);
    EXPECT_EQ(query_int(db, "SELECT file_count FROM sources WHERE id = 1"), 10);
}

TEST(DeferredMigrations, NullRevisionFailsTheTestWithoutAStart) {
    TempCatalogue catalogue;
    build_deferred_indexes(catalogue.db());
    // A row holding NULL is not the same as no row: the latter makes the recount run, while this
    // one makes the check before it fail, hence an error with no start.
    exec(catalogue.db(), "INSERT INTO settings (key, value) VALUES ('file_counts_recompute_revision', NULL)");
    EXPECT_EQ(run_and_shape(catalogue.db()), (std::vector<std::string>{"migration-error Recounting files"}));
}

// A failing window fails its phase (no index); the phases after it run, and
// the next start tries it again.
TEST(DeferredMigrations, FailedBackfillStopsNeitherLaterPhasesNorTheNextStart) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    add_source_with_files(db, 1, 60'000, ParentPaths::Missing);
    // The trigger aborts every update that sets a file's parent path, so only the phase that fills
    // these in can fail. Folders have their own table and are not affected.
    exec(db, "CREATE TRIGGER refuse BEFORE UPDATE OF parent_path ON files BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    RecordingEmitter emitter;
    deferred::run_deferred_migrations(db, emitter);
    auto expected = ALL_PHASES_COMPLETE;
    // Position 3 is where the folder index phase would report completion. Its start stays in the
    // list, because the failure comes only once the backfill is under way.
    expected[3] = "migration-error Building folder index";
    EXPECT_EQ(shape_of(emitter.events()), expected);
    auto events = emitter.events();
    auto error = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name == "migration-error"; });
    // The error text is exactly the message raised by the trigger, with nothing added.
    EXPECT_EQ(error->payload.dump(), R"({"phase":"Building folder index","error":"refused"})");
    EXPECT_FALSE(index_exists(db, names::FILES_SOURCE_PARENT_NAME));

    exec(db, "DROP TRIGGER refuse");
    // The other four phases finished in the first run and stay silent, so only the failed one
    // appears.
    EXPECT_EQ(run_and_shape(db), (std::vector<std::string>{"migration-start Building folder index",
                                                           "migration-complete Building folder index"}));
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM files WHERE parent_path IS NULL"), 0);
}

// With the only read connection taken, every test fails: each phase sends
// "migration-error" alone and the job still goes through all five.
TEST(DeferredMigrations, UnreadableTestsReportErrorsWithoutStarts) {
    quillmoor::testing::TempDir dir;
    // The pool cannot grow beyond one connection, and the short timeout keeps the five failing
    // phases from holding up the test for long.
    PoolSettings one{.max_size = 1, .min_idle = 1, .connection_timeout = std::chrono::milliseconds(100)};
    auto db = Database::open(dir / "quillmoor.db", one);
    ASSERT_TRUE(db);
    RecordingEmitter emitter;
    // The migrations run inside the callback, which occupies the only connection for the whole
    // run, so each phase waits for one in vain.
    auto held = db->with_connection([&](Connection&) -> DbResult<void> {
        deferred::run_deferred_migrations(*db, emitter);
        return {};
    });
    ASSERT_TRUE(held);
    auto shape = shape_of(emitter.events());
    ASSERT_EQ(shape.size(), 5u);
    for (const auto& event : emitter.events()) {
        EXPECT_EQ(event.name, "migration-error");
        EXPECT_TRUE(event.payload.at("error").get<std::string>().starts_with("Connection pool error: "))
            << event.payload;
    }
}

TEST(DeferredBackfill, WindowsCoverTheIdsUpToTheMaximum) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    // The ids 50000 and 50001 lie on either side of a window edge and 120001 is in the last
    // window, so an edge that is off by one would leave a row unfilled.
    exec(db, R"sql(
        INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 's', '/s', 0);
        INSERT INTO files (id, source_id, name, path, size, modified_at) VALUES
            (1, 1, 'a', '/s/a', 0, 0), (50000, 1, 'b', '/s/b', 0, 0), (50001, 1, 'c', '/s/c', 0, 0),
            (120001, 1, 'd', '/s/d', 0, 0);
    )sql");
    struct Case {
        std::int64_t max_id;
        std::int64_t window;
        // For a maximum of 120,001 and windows of 50,000, the windows end at 50,000, 100,000 and
        // beyond 120,001, which makes 3. A maximum that is an exact multiple adds no extra window,
        // and one of zero or below gives none, without an error.
        std::uint64_t windows;
    } cases[] = {{120'001, 50'000, 3}, {100'000, 100'000, 1}, {100'001, 100'000, 2}, {0, 50'000, 0}, {-4, 50'000, 0}};
    // The cases share one catalogue. The first fills every row, yet the later ones still count
    // their windows, so the number returned depends on the ids and not on the rows changed.
    for (const auto& c : cases) {
        auto ran = deferred::run_windowed_backfill(db, deferred::FILES_PARENT_PATH_BACKFILL, c.max_id, c.window);
        ASSERT_TRUE(ran) << ran.error().display();
        EXPECT_EQ(*ran, c.windows) << c.max_id << " / " << c.window;
    }
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM files WHERE parent_path IS NULL"), 0);
}

// A window of no ids would let the phase build its index over rows that
// still have no parent path; it is refused instead.
TEST(DeferredBackfill, EmptyWindowIsRefusedAndLeavesRowsForTheNextRun) {
    TempCatalogue catalogue;
    add_source_with_files(catalogue.db(), 1, 10, ParentPaths::Missing);
    for (std::int64_t window : {0, -1}) {
        // The maximum of 10 leaves rows to fill, so the refusal can only come from the window
        // size.
        auto ran = deferred::run_windowed_backfill(catalogue.db(), deferred::FILES_PARENT_PATH_BACKFILL, 10, window);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().display(), "Backfill window must be positive, got " + std::to_string(window));
    }
    EXPECT_EQ(query_int(catalogue.db(), "SELECT COUNT(*) FROM files WHERE parent_path IS NULL"), 10);
}

// An index counts as built by what it is, not by its name: one an older
// version made with other collations or columns is rebuilt in our form,
// and the plans that rely on ours wait for it.
TEST(DeferredMigrations, AnIndexOfOurNameButAnotherDefinitionIsRebuilt) {
    // The first five differ from our index in one respect each: collation of the parent path,
    // missing condition, missing name column, column order, and table. The last differs only in
    // letter case, spacing and a spelled-out binary collation, which is SQLite's default, so it
    // counts as the same index.
    struct Case {
        const char* made;
        bool counts;
    } cases[] = {
        {"CREATE INDEX idx_files_source_parent_name ON files(source_id, parent_path COLLATE NOCASE, "
         "name COLLATE NOCASE) WHERE archive_id IS NULL",
         false},
        {"CREATE INDEX idx_files_source_parent_name ON files(source_id, parent_path, name COLLATE NOCASE)", false},
        {"CREATE INDEX idx_files_source_parent_name ON files(source_id, parent_path) WHERE archive_id IS NULL", false},
        {"CREATE INDEX idx_files_source_parent_name ON files(parent_path, source_id, name COLLATE NOCASE) "
         "WHERE archive_id IS NULL",
         false},
        {"CREATE INDEX idx_files_source_parent_name ON folders(source_id, parent_path, name COLLATE NOCASE)", false},
        {"create index   idx_files_source_parent_name on files (source_id,parent_path COLLATE binary,name collate "
         "nocase)"
         " where archive_id is null",
         true},
    };
    for (const auto& c : cases) {
        TempCatalogue catalogue;
        const auto& db = catalogue.db();
        build_deferred_indexes(db);
        // With the revision stored and the other indexes built, the folder index phase is the only
        // one that can send events.
        exec(db, "INSERT OR REPLACE INTO settings (key, value) VALUES ('file_counts_recompute_revision', '2')");
        exec(db, "DROP INDEX idx_files_source_parent_name");
        exec(db, c.made);
        auto present = db.with_connection(
            [](Connection& conn) -> DbResult<bool> { return has_files_source_parent_name_index(conn); });
        // This asks the check itself, before any migration has run.
        EXPECT_EQ(present.value(), c.counts) << c.made;

        const char* stored = "SELECT sql FROM sqlite_master WHERE name = 'idx_files_source_parent_name'";
        // Read before the run, so that an accepted index can be shown to keep its own unusual
        // spelling, which a rebuild would have replaced.
        auto before = query_text(db, stored);
        auto shape = run_and_shape(db);
        EXPECT_EQ(shape.size(), c.counts ? 0u : 2u) << c.made;
        // SQLite keeps the text it was given, without "IF NOT EXISTS".
        auto ours = std::string(names::CREATE_FILES_SOURCE_PARENT_NAME).replace(13, 14, "");
        // The cut above skips the 13 characters of CREATE INDEX with its space and removes the 14
        // of IF NOT EXISTS with its space.
        EXPECT_EQ(query_text(db, stored), c.counts ? before : ours) << c.made;
    }
}

TEST(DeferredMigrations, EveryDeferredIndexIsKnownByItsDefinition) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    // All three names are taken by indexes with a different definition, so a check by name alone
    // would pass them and their phases would be skipped.
    exec(db, "CREATE INDEX idx_files_source_top_name ON files(source_id, name) WHERE archive_id IS NULL;"
             "CREATE INDEX idx_folders_source_parent_name ON folders(source_id, parent_path COLLATE NOCASE, "
             "name COLLATE NOCASE);"
             "CREATE INDEX idx_files_source_generation ON files(source_id, index_generation DESC, id)");
    auto known = db.with_connection([](Connection& conn) -> DbResult<std::vector<bool>> {
        return std::vector<bool>{has_files_source_top_name_index(conn), has_folders_source_parent_name_index(conn),
                                 has_files_source_generation_index(conn)};
    });
    EXPECT_EQ(known.value(), (std::vector<bool>{false, false, false}));
    // The full list of events shows that the occupied names neither hide the work nor make the
    // creation fail.
    EXPECT_EQ(run_and_shape(db), ALL_PHASES_COMPLETE);
    known = db.with_connection([](Connection& conn) -> DbResult<std::vector<bool>> {
        return std::vector<bool>{has_files_source_top_name_index(conn), has_folders_source_parent_name_index(conn),
                                 has_files_source_generation_index(conn)};
    });
    EXPECT_EQ(known.value(), (std::vector<bool>{true, true, true}));
}

// A catalogue from before the index of shown names gains it in the file
// index phase, which leaves the name index it already has as it is.
TEST(DeferredMigrations, TheShownNamesIndexIsAddedBesideTheNameIndexAlreadyBuilt) {
    TempCatalogue catalogue;
    const auto& db = catalogue.db();
    build_deferred_indexes(db);
    exec(db, std::string("DROP INDEX ") + names::FILES_SOURCE_SHOWN_NAME);
    // The root page is where the tree of an index begins in the database file, so an index left
    // alone keeps the same number. The cast lets it be read as text.
    const char* root = "SELECT CAST(rootpage AS TEXT) FROM sqlite_master WHERE name = 'idx_files_source_top_name'";
    auto before = query_text(db, root);
    auto shape = run_and_shape(db);
    // No revision is stored here, so the recount sends events as well and the list is longer than
    // two. The assertion only protects the two accesses below.
    ASSERT_GE(shape.size(), 2u);
    EXPECT_EQ(shape[0], "migration-start Optimizing file index");
    EXPECT_EQ(shape[1], "migration-complete Optimizing file index");
    EXPECT_TRUE(index_exists(db, names::FILES_SOURCE_SHOWN_NAME));
    EXPECT_EQ(query_text(db, root), before);
}
