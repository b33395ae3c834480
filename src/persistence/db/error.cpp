/*
 * Builds catalogue errors and turns them into the text shown to the user. The factories start from
 * a default DbError and fill in just the fields of their kind, and display() switches on that kind
 * to read the same fields back. A failed pool checkout goes through sqlite(), so it carries the
 * Sqlite kind, not Access.
 */
#include "persistence/db/error.hpp"

#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

namespace quillmoor::persistence {

DbError DbError::sqlite(int extended_code, std::optional<std::string> message) {
    DbError e;
    e.kind = DbErrorKind::Sqlite;
    e.extended_code = extended_code;
    // The low byte of an extended code is the primary one: 266 (SQLITE_IOERR_READ) gives 266 &
    // 0xff = 10, SQLITE_IOERR. A plain primary code stays as it is.
    e.code = extended_code & 0xff;
    e.message = std::move(message);
    return e;
}

DbError DbError::no_rows() {
    DbError e;
    e.kind = DbErrorKind::NoRows;
    return e;
}

DbError DbError::invalid_column_type(int index, std::string name, std::string stored_type) {
    DbError e;
    e.kind = DbErrorKind::InvalidColumnType;
    e.column_index = index;
    e.column_name = std::move(name);
    e.stored_type = std::move(stored_type);
    return e;
}

DbError DbError::integer_out_of_range(std::int64_t value, int index) {
    DbError e;
    e.kind = DbErrorKind::IntegerOutOfRange;
    e.value = value;
    e.column_index = index;
    return e;
}

DbError DbError::wrong_parameter_count(int given, int needed) {
    DbError e;
    e.kind = DbErrorKind::WrongParameterCount;
    e.given = given;
    e.needed = needed;
    return e;
}

DbError DbError::access(std::string message) {
    DbError e;
    e.kind = DbErrorKind::Access;
    e.message = std::move(message);
    return e;
}

DbError DbError::pool(std::string_view pool_text) {
    return sqlite(SQLITE_ERROR, fmt::format("Connection pool error: {}", pool_text));
}

std::string DbError::display() const {
    switch (kind) {
    case DbErrorKind::Sqlite:
        // The temporary store is in memory, so a full disk is the catalogue's.
        if (code == SQLITE_FULL) return "The disk holding the catalogue is full: free some space on it and try again";
        // With no message, SQLite's own text stands in, by the extended code unless that is 0.
        return message ? *message : std::string(sqlite3_errstr(extended_code ? extended_code : code));
    case DbErrorKind::NoRows: return "Query returned no rows";
    case DbErrorKind::InvalidColumnType:
        return fmt::format("Invalid column type {} at index: {}, name: {}", stored_type, column_index, column_name);
    case DbErrorKind::IntegerOutOfRange: return fmt::format("Integer {} out of range at index {}", value, column_index);
    case DbErrorKind::WrongParameterCount:
        return fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given, needed);
    case DbErrorKind::Access: return message.value_or("catalogue access failed");
    }
    // Reached only when kind holds none of the enumerators; leaving out a default label lets the
    // compiler warn about an unhandled kind.
    return "catalogue access failed";
}

bool DbError::is_interrupt() const { return kind == DbErrorKind::Sqlite && code == SQLITE_INTERRUPT; }

} // namespace quillmoor::persistence
