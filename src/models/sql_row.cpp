/*
 * Copies the current row of a SQLite statement into owned values and reads them back by type. Each
 * read of RowReader first checks the index through `at`, then looks at which alternative the value
 * holds. Nothing is converted between types; a mismatch comes back as a ColumnError with the
 * storage class actually found.
 */
#include "models/sql_row.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "support/error.hpp"

namespace quillmoor::models::row {

namespace {

Value column_value(sqlite3_stmt* statement, int column) {
    // Asked before any accessor below, since those may convert the value in place and leave its
    // reported type undefined.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(statement, column)};
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // Taken after the text call, so that it counts the bytes of the UTF-8 form. The explicit
        // size also keeps text with an embedded NUL whole.
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        return text ? std::string(text, size) : std::string();
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        // SQLite returns a null pointer for a zero-length blob; an empty Blob keeps it distinct
        // from SQL NULL.
        if (!data) return Blob{};
        return Blob{std::vector<std::uint8_t>(data, data + size)};
    }
    default: return std::monostate{};
    }
}

} // namespace

// Relies on Value listing its alternatives in the order of StorageClass: a double has index 2,
// which is Real.
StorageClass storage_class(const Value& value) { return static_cast<StorageClass>(value.index()); }

std::string_view storage_class_name(StorageClass type) {
    switch (type) {
    case StorageClass::Null: return "Null";
    case StorageClass::Integer: return "Integer";
    case StorageClass::Real: return "Real";
    case StorageClass::Text: return "Text";
    case StorageClass::Blob: return "Blob";
    }
    return "Null";
}

std::string ColumnError::display() const {
    if (kind == Kind::InvalidIndex) return fmt::format("Invalid column index: {}", index);
    return fmt::format("Invalid column type {} at index: {}, name: {}", storage_class_name(type), index, name);
}

RowResult<const Value*> RowReader::at(std::size_t index) const {
    // Bounded by the values, not the names: with 16 values, index 15 is the last accepted. The
    // pointer returned refers to the caller's values and lasts no longer than they do.
    if (index >= m_values.size())
        return std::unexpected(ColumnError{ColumnError::Kind::InvalidIndex, index, {}, StorageClass::Null});
    return &m_values[index];
}

ColumnError RowReader::type_error(std::size_t index, StorageClass type) const {
    // A column past the end of the names still gets an error, with an empty name.
    std::string name = index < m_names.size() ? std::string(m_names[index]) : std::string();
    return ColumnError{ColumnError::Kind::InvalidType, index, std::move(name), type};
}

RowResult<std::int64_t> RowReader::integer(std::size_t index) const {
    const Value* value = TRY(at(index));
    if (const auto* number = std::get_if<std::int64_t>(value)) return *number;
    // A real such as 3.0 ends here too, reported as Real, because no numeric conversion is tried.
    return std::unexpected(type_error(index, storage_class(*value)));
}

RowResult<std::optional<std::int64_t>> RowReader::optional_integer(std::size_t index) const {
    const Value* value = TRY(at(index));
    if (std::holds_alternative<std::monostate>(*value)) return std::nullopt;
    // Only NULL is special; other values go through the strict read and give its errors.
    return integer(index);
}

RowResult<std::string> RowReader::text(std::size_t index) const {
    const Value* value = TRY(at(index));
    if (const auto* text = std::get_if<std::string>(value)) return *text;
    return std::unexpected(type_error(index, storage_class(*value)));
}

RowResult<std::optional<std::string>> RowReader::optional_text(std::size_t index) const {
    const Value* value = TRY(at(index));
    if (std::holds_alternative<std::monostate>(*value)) return std::nullopt;
    return text(index);
}

// An index out of range is still an error here; only the value's type is forgiven.
RowResult<std::optional<std::string>> RowReader::text_if_any(std::size_t index) const {
    const Value* value = TRY(at(index));
    if (const auto* text = std::get_if<std::string>(value)) return *text;
    return std::nullopt;
}

std::vector<Value> read_values(sqlite3_stmt* statement) {
    // Zero when the statement has no current row; the result is then empty and a mapper's first
    // read fails with InvalidIndex.
    int count = sqlite3_data_count(statement);
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) values.push_back(column_value(statement, column));
    return values;
}

} // namespace quillmoor::models::row
