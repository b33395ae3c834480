/*
 * Compiles SQL text into one SQLite statement and carries it through binding, stepping and
 * reading, with SQLite's result codes turned into DbResult errors. The object owns its handle from
 * prepare() until the destructor finalizes it, and a move hands that ownership on. Parameters
 * count from 1 and columns from 0. The column readers look at the row the last step() stopped on,
 * so they need a step() that answered true.
 */
#include "persistence/db/statement.hpp"

#include <sqlite3.h>

#include "support/error.hpp"

namespace quillmoor::persistence {

namespace {

// The stored-type names used in "Invalid column type" messages.
const char* type_name(int sqlite_type) {
    switch (sqlite_type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
    }
}

// An empty tail passes. A comment after the semicolon does not: "SELECT 1; -- x" leaves " -- x",
// and the '-' makes it count as a second statement.
bool only_separators(const char* text) {
    for (; *text; ++text)
        if (*text != ';' && *text != ' ' && *text != '\n' && *text != '\t' && *text != '\r') return false;
    return true;
}

} // namespace

DbResult<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    std::string text(sql); // the tail check needs a terminated copy
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length includes the terminating zero, which lets SQLite read the text in place without
    // copying it first. Text with no statement in it gives SQLITE_OK and a null handle, hence the
    // null checks on m_stmt further down.
    int rc = sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size() + 1), &stmt, &tail);
    if (rc != SQLITE_OK) return std::unexpected(DbError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
    // Ownership is taken before the tail check, so the error return below finalizes the handle
    // through the destructor.
    Statement prepared(db, stmt);
    if (tail && !only_separators(tail))
        return std::unexpected(DbError::sqlite(SQLITE_MISUSE, "Multiple statements provided"));
    return prepared;
}

// The source is left with null handles, so only one of the two objects finalizes the statement.
Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test a self-move would finalize the handle and then keep using it.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

// Finalizing a null handle does nothing, which covers moved-from objects and empty SQL.
Statement::~Statement() { sqlite3_finalize(m_stmt); }

int Statement::parameter_count() const { return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0; }

DbError Statement::error_from(int rc) const {
    int extended = sqlite3_extended_errcode(m_db);
    // The low byte of an extended code is its primary code. For rc 19 (constraint) and extended
    // 2067 (unique), 2067 & 0xff is 19, so the finer 2067 is kept. When the bytes differ, the
    // connection's code belongs to something else and rc is used.
    if ((extended & 0xff) != (rc & 0xff)) extended = rc;
    return DbError::sqlite(extended, sqlite3_errmsg(m_db));
}

DbResult<void> Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) return std::unexpected(error_from(rc));
    return {};
}

DbResult<void> Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(m_stmt, index, value));
}

DbResult<void> Statement::bind(int index, double value) {
    return check_bind(sqlite3_bind_double(m_stmt, index, value));
}

DbResult<void> Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // before step().
    return check_bind(sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

DbResult<void> Statement::bind(int index, const Blob& value) {
    return check_bind(sqlite3_bind_blob64(m_stmt, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT));
}

DbResult<void> Statement::bind(int index, std::nullptr_t) { return check_bind(sqlite3_bind_null(m_stmt, index)); }

DbResult<void> Statement::bind(int index, const SqlValue& value) {
    // The overload is picked at compile time for each alternative the value can hold; monostate
    // stands for NULL.
    return std::visit(
        [&](const auto& v) -> DbResult<void> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::same_as<V, std::monostate>)
                return bind(index, nullptr);
            else
                return bind(index, v);
        },
        value.storage());
}

DbResult<void> Statement::bind_values(const std::vector<SqlValue>& values) {
    int given = static_cast<int>(values.size());
    // The count is checked before anything is bound, so a wrong list leaves the old bindings
    // untouched. A bind that fails later in the loop leaves the earlier ones in place.
    if (given != parameter_count()) return std::unexpected(DbError::wrong_parameter_count(given, parameter_count()));
    for (int i = 0; i < given; ++i) TRY(bind(i + 1, values[static_cast<std::size_t>(i)]));
    return {};
}

DbResult<bool> Statement::step() {
    if (!m_stmt) return false; // empty SQL text: nothing to run
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(error_from(rc));
}

DbResult<std::int64_t> Statement::execute() {
    // The count comes from the connection's latest finished INSERT, UPDATE or DELETE, so it has
    // meaning only when this statement is one of those.
    while (TRY(step())) {}
    return sqlite3_changes64(m_db);
}

void Statement::reset() {
    // The code sqlite3_reset returns repeats the error of the last step, which step() has already
    // reported.
    if (m_stmt) sqlite3_reset(m_stmt);
}

void Statement::clear_bindings() {
    if (m_stmt) sqlite3_clear_bindings(m_stmt);
}

int Statement::column_count() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

std::string Statement::column_name(int index) const {
    const char* name = m_stmt ? sqlite3_column_name(m_stmt, index) : nullptr;
    return name ? name : "";
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(m_stmt, index) == SQLITE_NULL; }

DbResult<std::int64_t> Statement::integer_column(int index) const {
    // The type is read before the value, because SQLite leaves it undefined once a read has
    // converted the column.
    int type = sqlite3_column_type(m_stmt, index);
    if (type != SQLITE_INTEGER)
        return std::unexpected(DbError::invalid_column_type(index, column_name(index), type_name(type)));
    return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, index));
}

DbResult<double> Statement::real_column(int index) const {
    int type = sqlite3_column_type(m_stmt, index);
    if (type == SQLITE_FLOAT) return sqlite3_column_double(m_stmt, index);
    // A stored 3 reads as 3.0; integers beyond 2^53 may be rounded.
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(m_stmt, index));
    return std::unexpected(DbError::invalid_column_type(index, column_name(index), type_name(type)));
}

DbResult<std::string> Statement::text_column(int index) const {
    // The copy lets the result outlive the next step, which the view does not.
    auto text = TRY(text_view_column(index));
    return std::string(text);
}

DbResult<std::string_view> Statement::text_view_column(int index) const {
    int type = sqlite3_column_type(m_stmt, index);
    if (type != SQLITE_TEXT)
        return std::unexpected(DbError::invalid_column_type(index, column_name(index), type_name(type)));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    if (!text) return std::string_view();
    // The byte count is asked for after the text, so it measures the UTF-8 form, and it keeps any
    // zero bytes inside the value.
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index)));
}

DbResult<Blob> Statement::blob_column(int index) const {
    int type = sqlite3_column_type(m_stmt, index);
    if (type != SQLITE_BLOB)
        return std::unexpected(DbError::invalid_column_type(index, column_name(index), type_name(type)));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, index));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index));
    // An empty blob comes back as a null pointer with size 0, which makes an empty vector.
    return Blob{std::vector<std::uint8_t>(data, data + size)};
}

DbResult<SqlValue> Statement::value_column(int index) const {
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER: return SqlValue(static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, index)));
    case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(m_stmt, index));
    case SQLITE_TEXT: return SqlValue(TRY(text_column(index)));
    case SQLITE_BLOB: return SqlValue(TRY(blob_column(index)));
    default: return SqlValue();
    }
}

} // namespace quillmoor::persistence
