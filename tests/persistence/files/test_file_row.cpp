/*
 * These tests feed rows of literal values to the function that maps a database row to an indexed
 * file, and check which columns may be null or of a wrong type. A helper runs one SELECT on an
 * in-memory database, so no table is needed and the values must follow the mapper's column order.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "persistence/db/connection.hpp"
#include "persistence/files/row.hpp"

using namespace quillmoor::persistence;

namespace {

// One SELECT of literal values shaped like INDEXED_FILE_COLUMNS.
DbResult<quillmoor::models::indexed_file::IndexedFile> map_literal_row(sqlite3* db, const std::string& values) {
    auto stmt = Statement::prepare(db, "SELECT " + values);
    if (!stmt) return std::unexpected(stmt.error());
    // The statement has to stand on its row before the mapper can read any column.
    auto ready = stmt->step();
    if (!ready) return std::unexpected(ready.error());
    return files::indexed_file_from_row(*stmt);
}

} // namespace

TEST(IndexedFileRow, RequiredOptionalAndLenientColumns) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // A null name or path, or text in the size column, fails the whole row. The last column is
    // lenient: null, 0 and 'yes' all read as false. A negative time such as -5 is accepted.
    struct Case {
        const char* values;
        bool ok;
        bool is_bundle;
    } cases[] = {
        {"1, 2, 'a.txt', 'txt', '/d/a.txt', 10, -5, NULL, NULL, NULL, NULL, 1", true, true},
        {"1, 2, 'a.txt', NULL, '/d/a.txt', 10, 0, 3, 'x/a', 'r1', 'text/plain', NULL", true, false},
        {"1, 2, 'a.txt', NULL, '/d/a.txt', 10, 0, NULL, NULL, NULL, NULL, 'yes'", true, false},
        {"1, 2, 'a.txt', NULL, '/d/a.txt', 10, 0, NULL, NULL, NULL, NULL, 0", true, false},
        {"1, 2, NULL, NULL, '/d/a.txt', 10, 0, NULL, NULL, NULL, NULL, 1", false, false},
        {"1, 2, 'a', NULL, '/d/a', 'big', 0, NULL, NULL, NULL, NULL, 1", false, false},
        {"1, 2, 'a', NULL, NULL, 1, 0, NULL, NULL, NULL, NULL, 1", false, false},
    };
    for (const auto& c : cases) {
        auto file = map_literal_row(db, c.values);
        // This stops the test on a mismatch, because the file is dereferenced below whenever
        // success was expected.
        ASSERT_EQ(file.has_value(), c.ok) << c.values;
        if (c.ok) {
            EXPECT_EQ(file->is_bundle, c.is_bundle) << c.values;
        }
    }
    auto full = map_literal_row(db, "1, 2, 'a.txt', NULL, '/d/a.txt', 10, 0, 3, 'x/a', 'r1', 'text/plain', NULL");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->archive_id, 3u);
    EXPECT_EQ(full->archive_path, "x/a");
    EXPECT_EQ(full->mime_type, "text/plain");
    EXPECT_FALSE(full->extension);
    // sqlite3_close refuses while a statement is still open; each one here lives only inside the
    // helper.
    sqlite3_close(db);
}
