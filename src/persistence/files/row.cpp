#include "persistence/files/row.hpp"

#include <sqlite3.h>

#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

// Ids and sizes are never negative; a negative one is a damaged row.
DbResult<std::int64_t> non_negative_column(const Statement& row, int index) {
    auto value = TRY(row.get<std::int64_t>(index));
    if (value < 0) return std::unexpected(DbError::integer_out_of_range(value, index));
    return value;
}

DbResult<std::optional<std::int64_t>> optional_non_negative_column(const Statement& row, int index) {
    auto value = TRY(row.get<std::optional<std::int64_t>>(index));
    if (value && *value < 0) return std::unexpected(DbError::integer_out_of_range(*value, index));
    return value;
}

bool lenient_flag(const Statement& row, int index) {
    return sqlite3_column_type(row.raw(), index) == SQLITE_INTEGER && sqlite3_column_int64(row.raw(), index) != 0;
}

} // namespace

DbResult<models::indexed_file::IndexedFile> indexed_file_from_row(const Statement& row, int c) {
    models::indexed_file::IndexedFile file;
    file.id = TRY(non_negative_column(row, c + 0));
    file.source_id = TRY(non_negative_column(row, c + 1));
    file.name = TRY(row.get<std::string>(c + 2));
    file.extension = TRY(row.get<std::optional<std::string>>(c + 3));
    file.path = TRY(row.get<std::string>(c + 4));
    file.size = static_cast<std::uint64_t>(TRY(non_negative_column(row, c + 5)));
    file.modified_at = TRY(row.get<std::int64_t>(c + 6));
    file.archive_id = TRY(optional_non_negative_column(row, c + 7));
    file.archive_path = TRY(row.get<std::optional<std::string>>(c + 8));
    file.remote_id = TRY(row.get<std::optional<std::string>>(c + 9));
    file.mime_type = TRY(row.get<std::optional<std::string>>(c + 10));
    file.is_bundle = lenient_flag(row, c + 11);
    return file;
}

} // namespace quillmoor::persistence::files
