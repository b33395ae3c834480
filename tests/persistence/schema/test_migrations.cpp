/*
 * Checks that opening a catalogue with an older schema brings it to the current one while rows,
 * ids and references survive. Most tests write a SQL fixture into a temporary directory, let
 * Database::open migrate it and then query the result inside with_connection_mut. The
 * parameterised tests hold for each listed fixture, while the tests named after a single fixture
 * pin its exact rows. The last test leaves Database::open aside and calls one migration directly
 * on a Connection to see what a failure leaves behind.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "helpers/catalogue.hpp"
#include "persistence/schema/schema.hpp"
#include "support/error.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using persistence::Connection;
using persistence::DbResult;
using persistence::store::Database;

namespace {

const std::filesystem::path DATA = QM_TEST_DATA_DIR;

// An older catalogue may keep idx_files_is_hidden; a fresh one never has it.
std::string without_is_hidden_index(const std::string& shape) {
    // getline strips the newline and each kept line gets one back, so text without a final newline
    // gains one. Both sides of a comparison therefore have to go through this function.
    std::istringstream in(shape);
    std::string out, line;
    while (std::getline(in, line))
        if (line.find("idx_files_is_hidden") == std::string::npos) out += line + "\n";
    return out;
}

// Takes the expected shape from a catalogue created on the spot, so it follows the schema without
// a stored copy to update. The text leaves through the captured string because the callback itself
// can only return DbResult<void>.
std::string fresh_shape() {
    qmt::TempCatalogue fresh;
    std::string shape;
    fresh.db().with_connection_mut([&](Connection& c) -> DbResult<void> {
        shape = qmt::schema_shape(c);
        return {};
    });
    return shape;
}

// Column 0 of every row as text (numbers in decimal), one entry per row.
std::vector<std::string> rows(Connection& c, const char* sql) {
    // A statement that cannot be prepared or read gives an empty vector, but the failed EXPECT is
    // already recorded with its SQL. A test that expects no rows therefore still fails.
    auto stmt = c.prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) return {};
    auto all = stmt->collect([](const persistence::Statement& s) -> DbResult<std::string> {
        auto value = TRY(s.get<persistence::SqlValue>(0));
        if (auto* text = std::get_if<std::string>(&value.storage())) return *text;
        if (auto* number = std::get_if<std::int64_t>(&value.storage())) return std::to_string(*number);
        // A value that is neither text nor a 64-bit integer becomes "?", so it shows up as a
        // difference in the comparison and the row is not lost.
        return std::string("?");
    });
    EXPECT_TRUE(all) << sql;
    return all ? *all : std::vector<std::string>{};
}

// The id means something only if the insert succeeded: after a failed insert SQLite still reports
// the rowid of an earlier one on the same connection.
std::int64_t next_id(Connection& c, const char* insert) {
    EXPECT_TRUE(c.execute(insert));
    return c.last_insert_rowid();
}

// The parameter is the name of a SQL file under DATA. SetUp already runs the migration by opening
// the database, so each test body starts from the migrated state.
class OlderCatalogue : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        path = dir / "quillmoor.db";
        qmt::write_sql_fixture(path, DATA / GetParam());
        auto opened = Database::open(path);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the body does not reach
        // on_writer with an empty db.
        ASSERT_TRUE(opened) << opened.error().display();
        db.emplace(std::move(*opened));
    }

    // Wraps a callback that returns nothing in the DbResult<void> form with_connection_mut is
    // given here. ASSERT_TRUE returns from on_writer only, so after a failure the calling test is
    // marked failed but carries on.
    template <class F> void on_writer(F&& f) {
        auto result = db->with_connection_mut([&](Connection& c) -> DbResult<void> {
            f(c);
            return {};
        });
        ASSERT_TRUE(result);
    }

    // Declared before db because members are destroyed in reverse order: the database object must
    // go before the directory that holds its file.
    qmt::TempDir dir;
    std::filesystem::path path;
    // Optional so that SetUp can fill it late and a test can reset it before opening the same path
    // again.
    std::optional<Database> db;
};

} // namespace

TEST_P(OlderCatalogue, ReachesTheFreshShapeWithEveryReferenceIntact) {
    std::string fresh = without_is_hidden_index(fresh_shape());
    on_writer([&](Connection& c) {
        EXPECT_EQ(without_is_hidden_index(qmt::schema_shape(c)), fresh);
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
        // SQLite keeps this setting per connection and not in the file, so the value read here is
        // that of the writer connection itself.
        EXPECT_EQ(*c.query_value<std::int64_t>("PRAGMA foreign_keys"), 1);
        EXPECT_TRUE(qmt::file_count_mismatches(c).empty());
    });
}

TEST_P(OlderCatalogue, OpeningAgainChangesNothing) {
    std::string migrated;
    on_writer([&](Connection& c) { migrated = qmt::catalogue_snapshot(c); });
    // The first Database has to be gone before the second open, so that the second one works from
    // what was stored in the file.
    db.reset();
    auto again = Database::open(path);
    ASSERT_TRUE(again);
    again->with_connection_mut([&](Connection& c) -> DbResult<void> {
        EXPECT_EQ(qmt::catalogue_snapshot(c), migrated);
        return {};
    });
}

TEST_P(OlderCatalogue, AcceptsTheNewerValues) {
    on_writer([](Connection& c) {
        // Both values fall under CHECK constraints, 'network' on the source type and 'grid' on the
        // view mode, so the inserts pass only if the migrated tables carry the newer constraints.
        EXPECT_TRUE(c.execute("INSERT INTO sources (type, name, created_at) VALUES ('network', 'share', 0)"));
        EXPECT_TRUE(c.execute("INSERT INTO tabs (id, position, location_type, location_id, view_mode, sort_column, "
                              "sort_direction) VALUES ('grid-tab', 9, 'source', 1, 'grid', 'name', 'asc')"));
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM files WHERE index_generation != 0"), 0);
        // Stored rows carry no write stamp: the next sync may remove them as before.
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM files WHERE write_seq != 0"), 0);
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM folders WHERE write_seq != 0"), 0);
    });
}

// Three fixtures times three TEST_P bodies give nine tests. A further fixture joins them all by
// adding its file name here.
INSTANTIATE_TEST_SUITE_P(Fixtures, OlderCatalogue,
                         ::testing::Values("catalogue_with_views.sql", "catalogue_with_tags.sql",
                                           "catalogue_before_generations.sql"));

TEST(CatalogueWithViews, RenamesViewsAndKeepsRowsIdsAndMarks) {
    qmt::TempDir dir;
    qmt::write_sql_fixture(dir / "quillmoor.db", DATA / "catalogue_with_views.sql");
    auto db = *Database::open(dir / "quillmoor.db");
    db.with_connection_mut([](Connection& c) -> DbResult<void> {
        EXPECT_EQ(rows(c, "SELECT name || ':' || view FROM scopes ORDER BY id"),
                  (std::vector<std::string>{"Recent PDFs:flat", "Big files:flat"}));
        // sqlite_master lists indexes as well as tables, so an index left with the old word in its
        // name would fail this too.
        EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master WHERE name LIKE '%views%'"), std::vector<std::string>{});
        EXPECT_EQ(rows(c, "SELECT key || '=' || value FROM settings ORDER BY key"),
                  (std::vector<std::string>{"color_labels_seeded=true", "default_startup_type=scope", "theme=dark"}));
        // Joining text with NULL gives NULL, which rows would show as "?", so ifnull writes a dash
        // for files outside an archive. The jump from id 5 to 9, and file 3 still pointing at
        // archive 2, show that rows were not renumbered.
        EXPECT_EQ(
            rows(c, "SELECT id || ' ' || source_id || ' ' || path || ' ' || ifnull(archive_id, '-') FROM files ORDER "
                    "BY id"),
            (std::vector<std::string>{"1 1 /home/ada/Documents/Report.pdf -", "2 1 /home/ada/Documents/old.zip -",
                                      "3 1 /home/ada/Documents/old.zip/a.txt 2", "4 1 /home/ada/Documents/report.pdf -",
                                      "5 2 /Notes.md -", "9 5 /home/ada/Photos/cat.jpg -"}));
        EXPECT_EQ(rows(c, "SELECT id || ' ' || view_mode || ' ' || ifnull(folder_path, '-') || ' ' || is_active FROM "
                          "tabs ORDER BY position"),
                  (std::vector<std::string>{"tab-1 folder /home/ada/Documents 1", "tab-2 flat - 0"}));
        EXPECT_EQ(rows(c, "SELECT name FROM color_labels ORDER BY sort_order").size(), 5u);
        // Ids of deleted sources and files are not handed out again.
        EXPECT_EQ(next_id(c, "INSERT INTO sources (type, name, created_at) VALUES ('local', 'new', 0)"), 8);
        // The highest file id left is 9, so 41 has to come from an AUTOINCREMENT counter of 40
        // carried through the migration; without it the next id would be 10. The same path exists
        // in source 1, which is allowed because this row belongs to source 5.
        EXPECT_EQ(next_id(c, "INSERT INTO files (source_id, name, path, size, modified_at) "
                             "VALUES (5, 'Report.pdf', '/home/ada/Documents/Report.pdf', 0, 0)"),
                  41);
        return {};
    });
}

TEST(CatalogueWithTags, KeepsTagsLabelsAndNestedArchivesThroughTheRebuilds) {
    qmt::TempDir dir;
    qmt::write_sql_fixture(dir / "quillmoor.db", DATA / "catalogue_with_tags.sql");
    auto db = *Database::open(dir / "quillmoor.db");
    db.with_connection_mut([](Connection& c) -> DbResult<void> {
        // With foreign keys on, dropping a table first deletes its rows, and that would cascade
        // into file_tags. These pairs survive only if replacing the files table does not set this
        // off.
        EXPECT_EQ(rows(c, "SELECT file_id || '-' || tag_id FROM file_tags ORDER BY id"),
                  (std::vector<std::string>{"1-1", "4-2", "8-2"}));
        EXPECT_EQ(rows(c, "SELECT file_id || '-' || color_label_id FROM file_color_labels ORDER BY id"),
                  (std::vector<std::string>{"2-1", "8-2"}));
        EXPECT_EQ(rows(c, "SELECT name FROM color_labels ORDER BY id"), (std::vector<std::string>{"Urgent", "Later"}));
        // File 4 lies in archive 3, which lies in archive 2, so two levels of self-reference are
        // covered. The last two digits are is_hidden and is_bundle: "10" for file 6 means hidden
        // and not a bundle.
        EXPECT_EQ(
            rows(c,
                 "SELECT id || ':' || ifnull(archive_id, '-') || ':' || is_hidden || is_bundle FROM files ORDER BY id"),
            (std::vector<std::string>{"1:-:00", "2:-:00", "3:2:00", "4:3:00", "6:-:10", "8:-:00"}));
        EXPECT_EQ(
            rows(c, "SELECT name || ' ' || ignore_patterns || ' ' || last_index_duration_ms FROM sources WHERE id = 1"),
            std::vector<std::string>{"Projects [\"node_modules\"] 4200"});
        EXPECT_EQ(rows(c, "SELECT navigation_path || ' ' || pane_id || ' ' || column_focus_index FROM tabs"),
                  std::vector<std::string>{"[\"/home/ada\"] left 2"});
        // The columns are joined without separators: "1right35.0" is split on, right pane active
        // and divider at 35.0.
        EXPECT_EQ(rows(c, "SELECT split_enabled || active_pane || divider_position FROM pane_state"),
                  std::vector<std::string>{"1right35.0"});
        EXPECT_EQ(rows(c, "SELECT id FROM batch_rename_undo"), std::vector<std::string>{"undo-1"});
        EXPECT_TRUE(rows(c, "SELECT name FROM sqlite_master WHERE name = 'idx_files_is_hidden'").size() == 1);
        EXPECT_EQ(next_id(c, "INSERT INTO sources (type, name, created_at) VALUES ('local', 'new', 0)"), 8);
        EXPECT_EQ(next_id(c, "INSERT INTO files (source_id, name, path, size, modified_at) VALUES (5, 'main.c', "
                             "'/home/ada/Projects/main.c', 0, 0)"),
                  13);
        // The rebuilt self-reference still cascades: removing the outer
        // archive removes both levels of members and their tags.
        EXPECT_TRUE(c.execute("DELETE FROM files WHERE id = 2"));
        // File 3 points at 2 and file 4 at 3, so all three go. The filter on source 1 leaves out
        // file 8 and the row just inserted under source 5.
        EXPECT_EQ(rows(c, "SELECT id FROM files WHERE source_id = 1 ORDER BY id"),
                  (std::vector<std::string>{"1", "6"}));
        EXPECT_EQ(rows(c, "SELECT file_id FROM file_tags ORDER BY id"), (std::vector<std::string>{"1", "8"}));
        return {};
    });
}

TEST(CatalogueBeforeGenerations, AddsColumnsWithoutRebuilding) {
    qmt::TempDir dir;
    qmt::write_sql_fixture(dir / "quillmoor.db", DATA / "catalogue_before_generations.sql");
    auto db = *Database::open(dir / "quillmoor.db");
    db.with_connection_mut([](Connection& c) -> DbResult<void> {
        EXPECT_EQ(rows(c, "SELECT path || ' ' || index_generation FROM files ORDER BY id"),
                  (std::vector<std::string>{"/home/ada/a.txt 0", "/home/ada/A.txt 0"}));
        // A NULL generation would turn the whole text into NULL and show as "?", so the trailing 0
        // proves that the existing row has a real value.
        EXPECT_EQ(rows(c, "SELECT credential_key || ' ' || current_generation FROM sources WHERE id = 2"),
                  std::vector<std::string>{"network:2 0"});
        EXPECT_EQ(rows(c, "SELECT file_id FROM file_tags"), std::vector<std::string>{"2"});
        EXPECT_EQ(rows(c, "SELECT file_id FROM file_color_labels"), std::vector<std::string>{"1"});
        return {};
    });
}

// A row the new shape refuses fails the rebuild as a whole: the old table
// and its rows stay, and foreign keys are on again.
TEST(TableRebuild, IsAllOrNothing) {
    qmt::TempDir dir;
    auto conn = *Connection::open(dir / "old.db");
    // This sources table has no CHECK on type, so 'ftp' can be stored. Foreign keys are switched
    // on last, so the migration starts with them on and has a state to restore.
    ASSERT_TRUE(conn.execute_batch(
        "CREATE TABLE sources (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, name TEXT NOT NULL, "
        "created_at INTEGER NOT NULL); INSERT INTO sources (type, name, created_at) VALUES ('local', 'a', 0), "
        "('ftp', 'b', 0); PRAGMA foreign_keys = ON;"));
    auto migrated = persistence::migrate_sources_network_support(conn);
    ASSERT_FALSE(migrated);
    EXPECT_NE(migrated.error().display().find("CHECK constraint failed"), std::string::npos);
    // SQLite ignores a change of foreign_keys inside a transaction, so the failed rebuild must
    // have ended its transaction before enforcement can be on again.
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(*conn.query_value<std::int64_t>("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(*conn.query_value<std::int64_t>("SELECT COUNT(*) FROM sources"), 2);
    // The half-filled replacement table has to vanish too, or its name would be taken when the
    // migration is tried again.
    EXPECT_EQ(*conn.query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sources_new'"), 0);
}
