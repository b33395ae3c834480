#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/temp_dir.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor::testing {

// A catalogue in a fresh temporary folder, opened as the application opens it.
class TempCatalogue {
public:
    TempCatalogue();
    persistence::store::Database& db() { return m_db; }
    const std::filesystem::path& path() const { return m_db.path(); }

private:
    TempDir m_dir;
    persistence::store::Database m_db;
};

// Runs `f` with the catalogue's writer connection; what `f` checks is its own.
template <class F> void on_writer(TempCatalogue& cat, F&& f) {
    (void)cat.db().with_connection_mut([&](persistence::Connection& c) -> persistence::DbResult<void> {
        f(c);
        return {};
    });
}

// Runs the SQL file `fixture` on a new file at `db_path` (no catalogue
// PRAGMAs, no migrations): an older catalogue as an older version left it.
void write_sql_fixture(const std::filesystem::path& db_path, const std::filesystem::path& fixture);

// A source whose stored file_count differs from its rows in `files`.
struct CountMismatch {
    std::int64_t source_id;
    std::int64_t stored;
    std::int64_t actual;
    bool operator==(const CountMismatch&) const = default;
};

// Every source whose file_count is not its number of files rows (archive
// members included); empty when the count invariant holds.
std::vector<CountMismatch> file_count_mismatches(persistence::Connection& conn);

// The schema and every row of every table, as text, to compare two states.
std::string catalogue_snapshot(persistence::Connection& conn);

// The shape of every table: columns (type, NOT NULL, default, key), foreign
// keys and indexes (uniqueness, columns, collations, partial). CHECK
// constraints are not visible here and need behaviour tests.
std::string schema_shape(persistence::Connection& conn);

} // namespace quillmoor::testing
