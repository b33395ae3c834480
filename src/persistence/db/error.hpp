#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::persistence {

// What kind of catalogue access failed; callers branch on this and, for
// SQLite failures, on `code`.
enum class DbErrorKind {
    Sqlite,              // SQLite refused: code, extended_code, optional message
    NoRows,              // a single-row query found none
    InvalidColumnType,   // a column held another type than the one asked for
    IntegerOutOfRange,   // a stored integer does not fit the field
    WrongParameterCount, // the values given do not match the statement's parameters
    Access,              // the access layer itself (data folder, pool start-up)
};

// The error of every catalogue access. display() is the text that message
// strings carry and the interface shows.
struct DbError {
    DbErrorKind kind = DbErrorKind::Sqlite;
    int code = 0;                       // primary SQLite result code (Sqlite kind)
    int extended_code = 0;              // extended SQLite result code (Sqlite kind)
    std::optional<std::string> message; // SQLite's message, or the access-layer text
    int column_index = 0;               // InvalidColumnType, IntegerOutOfRange
    std::string column_name;            // InvalidColumnType
    std::string stored_type;            // InvalidColumnType: "Null", "Integer", "Real", "Text" or "Blob"
    std::int64_t value = 0;             // IntegerOutOfRange
    int given = 0;                      // WrongParameterCount
    int needed = 0;                     // WrongParameterCount

    static DbError sqlite(int extended_code, std::optional<std::string> message);
    static DbError no_rows();
    static DbError invalid_column_type(int index, std::string name, std::string stored_type);
    static DbError integer_out_of_range(std::int64_t value, int index);
    static DbError wrong_parameter_count(int given, int needed);
    static DbError access(std::string message);
    // A failed pool checkout: SQLite's generic code 1 with
    // "Connection pool error: {pool_text}".
    static DbError pool(std::string_view pool_text);

    std::string display() const;
    // The read was interrupted by Database::cancel_reads (SQLITE_INTERRUPT, 9).
    bool is_interrupt() const;
    bool is_no_rows() const { return kind == DbErrorKind::NoRows; }
};

template <class T> using DbResult = std::expected<T, DbError>;

} // namespace quillmoor::persistence
