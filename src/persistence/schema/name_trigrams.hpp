#pragma once

// The trigram index of file names that narrows boolean name queries to a few
// candidate rows. It covers the rows up to a high-water id: files ids never
// come back (AUTOINCREMENT), so rows written later stay outside it until a
// catch-up adds them in bulk, and an index run pays nothing for it. Renames
// and deletions of covered rows keep it in step through triggers.

#include <cstdint>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence {
class Connection;
}
namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::name_trigrams {

inline constexpr const char* TABLE = "files_name_trigrams";
inline constexpr const char* COVERAGE_TABLE = "files_name_trigram_coverage";

// Ids added to the index in one writer transaction of a catch-up.
inline constexpr std::int64_t CATCH_UP_WINDOW = 100'000;

// Whether the index, its coverage row and both triggers are all there. A
// rebuilt files table loses its triggers: the index is then not to be used.
DbResult<bool> index_present(Connection& conn);

// Deferred migration step: makes the index when index_present says no
// (dropping what is left of an earlier one, since renames went past it),
// empty and covering nothing, then catches up with every row.
DbResult<void> build_name_trigram_index(const store::Database& db);

// How many files rows lie past the covered id (0 when all are covered).
DbResult<std::int64_t> uncovered_rows(Connection& conn);

// Adds the rows past the covered id, window by window, each window one
// transaction that also moves the covered id, giving way to other writers
// between windows. Nothing when the index is not there.
DbResult<void> catch_up(const store::Database& db);

} // namespace quillmoor::persistence::name_trigrams
