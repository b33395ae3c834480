#pragma once

// One result row as plain values, so record mappers can be written and tested
// without a connection. The catalogue store copies the current row of its
// statement with `read_values` and hands the values to a record's `from_row`;
// each value keeps SQLite's storage class, which the column errors report.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace quillmoor::models::row {

// SQLite's storage classes, named as column errors print them.
enum class StorageClass { Null, Integer, Real, Text, Blob };

struct Blob {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Blob&) const = default;
};

// One column value; std::monostate is SQL NULL.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

StorageClass storage_class(const Value& value);
std::string_view storage_class_name(StorageClass type);

// A column that a mapper could not read as the type it needs.
struct ColumnError {
    enum class Kind { InvalidType, InvalidIndex };
    Kind kind = Kind::InvalidType;
    std::size_t index = 0;
    std::string name;
    StorageClass type = StorageClass::Null;

    // "Invalid column type Null at index: 3, name: path" or "Invalid column index: 16".
    std::string display() const;
};

template <class T> using RowResult = std::expected<T, ColumnError>;

// Typed, strict reads of a row's values by column index. `names` gives the
// column names the errors quote; it has one name per expected column.
class RowReader {
public:
    RowReader(std::span<const Value> values, std::span<const std::string_view> names)
        : m_values(values), m_names(names) {}

    RowResult<std::int64_t> integer(std::size_t index) const;
    RowResult<std::optional<std::int64_t>> optional_integer(std::size_t index) const;
    RowResult<std::string> text(std::size_t index) const;
    RowResult<std::optional<std::string>> optional_text(std::size_t index) const;
    // Lenient read for columns with a fallback: any non-text value is absent.
    RowResult<std::optional<std::string>> text_if_any(std::size_t index) const;

    // A type error for `index` as if it held a value of storage class `type`.
    ColumnError type_error(std::size_t index, StorageClass type) const;

private:
    RowResult<const Value*> at(std::size_t index) const;

    std::span<const Value> m_values;
    std::span<const std::string_view> m_names;
};

// Copies every column of the statement's current row (after SQLITE_ROW).
std::vector<Value> read_values(sqlite3_stmt* statement);

} // namespace quillmoor::models::row
