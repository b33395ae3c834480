/*
 * Turns a statement's current row into a file record, reading columns by position from c on. The
 * view reader does the reading and range checks; the owning reader calls it and copies the text
 * into strings. The first column that fails ends the conversion with its error.
 */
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

// NULL passes as none; only a stored negative value is an error.
DbResult<std::optional<std::int64_t>> optional_non_negative_column(const Statement& row, int index) {
    auto value = TRY(row.get<std::optional<std::int64_t>>(index));
    if (value && *value < 0) return std::unexpected(DbError::integer_out_of_range(*value, index));
    return value;
}

// Anything but a non-zero integer reads as false, NULL and text included, so this column cannot
// fail the row.
bool lenient_flag(const Statement& row, int index) {
    return sqlite3_column_type(row.raw(), index) == SQLITE_INTEGER && sqlite3_column_int64(row.raw(), index) != 0;
}

} // namespace

// The SELECT must list its columns in this order: with c = 2, id is column 2 and is_bundle column
// 13. The text fields are views, to be used before the statement is stepped, reset or finalized.
DbResult<IndexedFileView> indexed_file_view_from_row(const Statement& row, int c) {
    IndexedFileView file;
    file.id = TRY(non_negative_column(row, c + 0));
    file.source_id = TRY(non_negative_column(row, c + 1));
    file.name = TRY(row.get<std::string_view>(c + 2));
    file.extension = TRY(row.get<std::optional<std::string_view>>(c + 3));
    file.path = TRY(row.get<std::string_view>(c + 4));
    // Checked before the cast, which would turn -1 into a huge unsigned size.
    file.size = static_cast<std::uint64_t>(TRY(non_negative_column(row, c + 5)));
    file.modified_at = TRY(row.get<std::int64_t>(c + 6));
    file.archive_id = TRY(optional_non_negative_column(row, c + 7));
    file.archive_path = TRY(row.get<std::optional<std::string_view>>(c + 8));
    file.remote_id = TRY(row.get<std::optional<std::string_view>>(c + 9));
    file.mime_type = TRY(row.get<std::optional<std::string_view>>(c + 10));
    file.is_bundle = lenient_flag(row, c + 11);
    return file;
}

DbResult<models::indexed_file::IndexedFile> indexed_file_from_row(const Statement& row, int c) {
    auto view = TRY(indexed_file_view_from_row(row, c));
    // Keeps a NULL column as none, distinct from empty text.
    auto text = [](std::optional<std::string_view> v) { return v ? std::optional<std::string>(*v) : std::nullopt; };
    models::indexed_file::IndexedFile file;
    file.id = view.id;
    file.source_id = view.source_id;
    file.name = std::string(view.name);
    file.extension = text(view.extension);
    file.path = std::string(view.path);
    file.size = view.size;
    file.modified_at = view.modified_at;
    file.archive_id = view.archive_id;
    file.archive_path = text(view.archive_path);
    file.remote_id = text(view.remote_id);
    file.mime_type = text(view.mime_type);
    file.is_bundle = view.is_bundle;
    return file;
}

} // namespace quillmoor::persistence::files
