#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence {

// Replacing a table by a new shape: SQLite cannot change constraints in place.
struct TableRebuild {
    std::string table;                // the table to replace, e.g. "files"
    std::string create_new;           // CREATE TABLE {table}_new (...) in the new shape
    std::vector<std::string> indexes; // statements run after the rename
};

// Rebuilds a table without losing anything that refers to it:
// - foreign keys are off for the rebuild, so dropping the old table fires no
//   ON DELETE CASCADE (tags and labels of files survive); they are switched
//   back on afterwards whatever happened;
// - everything runs in one transaction, rolled back on any failure;
// - rows are copied by column name (the columns both shapes have), so any
//   older width migrates, with their ids;
// - the AUTOINCREMENT mark of the old table is kept, so ids of rows deleted
//   before the rebuild are never reused;
// - one check after the copy, over the tables that refer to this one, must
//   find no reference leading nowhere that was not so before, else the
//   rebuild is rolled back.
DbResult<void> rebuild_table(Connection& conn, const TableRebuild& plan);

// The column names of `table` in order (empty when it does not exist).
DbResult<std::vector<std::string>> table_columns(Connection& conn, std::string_view table);

} // namespace quillmoor::persistence
