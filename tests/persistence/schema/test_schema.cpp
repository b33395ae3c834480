/*
 * Pins what a new catalogue contains: tables, column order, indexes, seeded rows, CHECK
 * constraints and path uniqueness. The tests create a TempCatalogue, or open a Database on a path
 * of their own, and inspect it on the writer connection. Expected lists of tables and indexes are
 * exact, so a schema change that adds one has to be repeated here. Seeding and reopening are run
 * more than once to show that they change nothing the second time.
 */
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/schema.hpp"
#include "support/error.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using persistence::Connection;
using persistence::DbResult;

namespace {

std::vector<std::string> column_names(Connection& c, const char* table) {
    auto stmt = *c.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    EXPECT_TRUE(stmt.bind_all(table));
    return *stmt.collect([](const persistence::Statement& s) { return s.get<std::string>(0); });
}

// The NOT LIKE drops SQLite's own entries, such as sqlite_sequence and the automatic indexes
// behind UNIQUE constraints. Names come back sorted, so expected lists must be in alphabetical
// order.
std::vector<std::string> names_of(Connection& c, const char* type) {
    auto stmt = *c.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
    EXPECT_TRUE(stmt.bind_all(type));
    return *stmt.collect([](const persistence::Statement& s) { return s.get<std::string>(0); });
}

// Hands back the callback's result, which a test has to check itself if its callback can leave
// early through TRY.
template <class F> auto with_writer(qmt::TempCatalogue& cat, F&& f) {
    return cat.db().with_connection_mut(std::forward<F>(f));
}

} // namespace

TEST(FreshCatalogue, HasEveryTableInItsFinalForm) {
    qmt::TempCatalogue cat;
    with_writer(cat, [](Connection& c) -> DbResult<void> {
        EXPECT_EQ(
            names_of(c, "table"),
            (std::vector<std::string>{"archive_contents", "batch_rename_progress", "batch_rename_undo", "color_labels",
                                      "file_color_labels", "file_tags", "files", "folders", "pane_state",
                                      "row_write_sequence", "scopes", "settings", "sources", "tabs", "tags",
                                      "webdav_folder_etags", "webdav_folder_etags_pending", "webdav_source_state"}));
        // ALTER TABLE ADD COLUMN puts a new column at the end, so a fresh table has to declare
        // such a column last if a migrated table is to have the same order.
        EXPECT_EQ(column_names(c, "sources").back(), "root_volume");
        EXPECT_EQ(column_names(c, "files").back(), "write_seq");
        EXPECT_EQ(column_names(c, "folders").back(), "write_seq");
        EXPECT_EQ(column_names(c, "scopes").back(), "view");
        EXPECT_EQ(column_names(c, "tabs"),
                  (std::vector<std::string>{"id", "position", "location_type", "location_id", "folder_path",
                                            "view_mode", "sort_column", "sort_direction", "filter_criteria",
                                            "navigation_path", "is_active", "pane_id", "column_path",
                                            "column_selections", "column_focus_index"}));
        return {};
    });
}

TEST(FreshCatalogue, MakesOnlyTheQuickIndexes) {
    qmt::TempCatalogue cat;
    with_writer(cat, [](Connection& c) -> DbResult<void> {
        EXPECT_EQ(names_of(c, "index"),
                  (std::vector<std::string>{"idx_color_labels_sort_order", "idx_file_color_labels_color_label_id",
                                            "idx_file_tags_file_id", "idx_file_tags_tag_id", "idx_files_archive_id",
                                            "idx_files_extension", "idx_files_remote_id", "idx_files_source_modified",
                                            "idx_folders_source_id", "idx_scopes_display_order", "idx_sources_type",
                                            "idx_tabs_position"}));
        EXPECT_FALSE(persistence::has_files_source_top_name_index(c));
        EXPECT_FALSE(persistence::has_files_source_parent_name_index(c));
        EXPECT_FALSE(persistence::has_folders_source_parent_name_index(c));
        EXPECT_FALSE(persistence::has_files_source_generation_index(c));
        // Running the CREATE constant must turn the matching check from false to true, which shows
        // that the constant and the has_ function agree on the index.
        EXPECT_TRUE(c.execute_batch(persistence::index_names::CREATE_FILES_SOURCE_PARENT_NAME));
        EXPECT_TRUE(persistence::has_files_source_parent_name_index(c));
        return {};
    });
}

TEST(FreshCatalogue, SeedsPaneStateAndDefaultLabelsOnce) {
    qmt::TempCatalogue cat;
    with_writer(cat, [](Connection& c) -> DbResult<void> {
        auto pane = *c.prepare("SELECT id, split_enabled, active_pane, divider_position FROM pane_state");
        // The typed reads below need a current row, so the step has to report one first.
        EXPECT_EQ(*pane.step(), true);
        EXPECT_EQ(*pane.get<int>(0), 1);
        EXPECT_EQ(*pane.get<int>(1), 0);
        EXPECT_EQ(*pane.get<std::string>(2), "left");
        EXPECT_EQ(*pane.get<double>(3), 50.0);

        // Rows are ordered by id while each text carries its sort_order, so the list shows both
        // running the same way, from 0 to 4.
        auto labels = *c.prepare("SELECT name || ':' || color_key || ':' || sort_order FROM color_labels ORDER BY id");
        EXPECT_EQ(*labels.collect([](const persistence::Statement& s) { return s.get<std::string>(0); }),
                  (std::vector<std::string>{"Urgent:red:0", "In progress:amber:1", "Waiting:blue:2", "Done:green:3",
                                            "Archive:gray:4"}));
        EXPECT_EQ(*c.query_value<std::string>("SELECT value FROM settings WHERE key = 'color_labels_seeded'"), "true");
        // One distinct value means that the five labels share a single timestamp; an empty table
        // would give 0.
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(DISTINCT created_at) FROM color_labels"), 1);

        // Deleting every label does not bring the defaults back.
        EXPECT_TRUE(c.execute_batch("DELETE FROM color_labels"));
        // An empty label table alone must not start the seeding: the color_labels_seeded row
        // checked above is still in settings when init_db runs again.
        EXPECT_TRUE(persistence::init_db(c));
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM color_labels"), 0);
        return {};
    });
}

TEST(FreshCatalogue, ChecksConstrainValues) {
    struct Case {
        const char* sql;
        bool accepted;
    };
    // The divider limits are inclusive, so 20.0 and 80.0 pass while 19.9 and 80.1 fail. The cases
    // run in order on one database and see the rows of earlier ones, so the refused tab has its
    // own id, 'l', and cannot fail merely by clashing with 'g'.
    const Case cases[] = {
        {"UPDATE pane_state SET divider_position = 19.9", false},
        {"UPDATE pane_state SET divider_position = 80.1", false},
        {"UPDATE pane_state SET divider_position = 20.0", true},
        {"UPDATE pane_state SET divider_position = 80.0", true},
        {"UPDATE pane_state SET active_pane = 'middle'", false},
        {"INSERT INTO pane_state (id) VALUES (2)", false},
        {"INSERT INTO tabs (id, position, location_type, location_id, view_mode, sort_column, sort_direction) "
         "VALUES ('g', 0, 'source', 1, 'grid', 'name', 'asc')",
         true},
        {"INSERT INTO tabs (id, position, location_type, location_id, view_mode, sort_column, sort_direction) "
         "VALUES ('l', 0, 'source', 1, 'list', 'name', 'asc')",
         false},
        {"INSERT INTO sources (type, name, created_at) VALUES ('network', 'share', 0)", true},
        {"INSERT INTO sources (type, name, created_at) VALUES ('ftp', 'share', 0)", false},
    };
    qmt::TempCatalogue cat;
    with_writer(cat, [&](Connection& c) -> DbResult<void> {
        for (const auto& tc : cases) {
            auto result = c.execute(tc.sql);
            EXPECT_EQ(result.has_value(), tc.accepted) << tc.sql;
            // The message is read only when an expected refusal took place. A statement accepted
            // by mistake is already reported above and has no error to read.
            if (!tc.accepted && !result) {
                EXPECT_NE(result.error().display().find("CHECK constraint failed"), std::string::npos);
            }
        }
        return {};
    });
}

// Same path in two sources is allowed, and paths differing only in case are
// two files: lookups compare paths exactly.
TEST(FreshCatalogue, PathsAreUniquePerSourceAndCaseSensitive) {
    qmt::TempCatalogue cat;
    auto result = with_writer(cat, [](Connection& c) -> DbResult<void> {
        // TRY leaves the callback with the error, so a failed setup step reaches the EXPECT on
        // result after the callback.
        TRY(c.execute_batch(
            "INSERT INTO sources (id, type, name, created_at) VALUES (1, 'local', 'a', 0), (2, 'local', 'b', 0)"));
        const char* insert = "INSERT INTO files (source_id, name, path, size, modified_at) VALUES (?1, ?2, ?3, 0, 0)";
        TRY(c.execute(insert, 1, "x", "/x"));
        TRY(c.execute(insert, 2, "x", "/x"));
        TRY(c.execute(insert, 1, "X", "/X"));
        // Kept out of TRY because this insert has to fail: source 1 already holds /x. The count
        // below is then 1, since the exact comparison leaves /X out and the source filter leaves
        // out the row of source 2.
        auto duplicate = c.execute(insert, 1, "x", "/x");
        EXPECT_FALSE(duplicate);
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM files WHERE source_id = 1 AND path = '/x'"), 1);
        return {};
    });
    EXPECT_TRUE(result) << result.error().display();
}

TEST(FreshCatalogue, OpeningAgainChangesNothing) {
    // The path is opened three times, each Database leaving its scope before the next open. The
    // first open makes the catalogue and plants a settings row, the second must have removed that
    // row, and the third must find nothing left to change.
    qmt::TempDir dir;
    auto path = dir / "quillmoor.db";
    std::string first;
    {
        auto db = *persistence::store::Database::open(path);
        db.with_connection_mut([&](Connection& c) -> DbResult<void> {
            TRY(c.execute_batch("INSERT INTO settings (key, value) VALUES ('shell_thumbnails_enabled', 'x')"));
            return {};
        });
    }
    {
        auto db = *persistence::store::Database::open(path);
        db.with_connection_mut([&](Connection& c) -> DbResult<void> {
            // The baseline is taken after the second open and not the first, because the second
            // one is expected to drop the planted key.
            first = qmt::catalogue_snapshot(c);
            EXPECT_EQ(first.find("shell_thumbnails_enabled"), std::string::npos);
            return {};
        });
    }
    auto db = *persistence::store::Database::open(path);
    db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        EXPECT_EQ(qmt::catalogue_snapshot(c), first);
        // Also runs the setup directly on a connection that is already open, which has to be as
        // harmless to the content as a reopen.
        EXPECT_TRUE(persistence::init_db(c));
        EXPECT_EQ(qmt::catalogue_snapshot(c), first);
        return {};
    });
}
