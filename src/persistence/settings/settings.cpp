/*
 * Reads and writes text values by key in the settings table, in two layers. The lower functions
 * work on a connection the caller already holds and can join its transaction; the upper ones
 * borrow a connection from the Database, call the lower ones or run their own statement, and turn
 * a DbError into display text. Writes go through with_connection_mut, reads through
 * with_connection.
 */
#include "persistence/settings/settings.hpp"

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quillmoor::persistence::settings {

// A failed query, a missing row, a NULL value and text that is not valid UTF-8 all read as none,
// so a caller cannot tell them apart and falls back the same way.
std::optional<std::string> read_text(Connection& conn, std::string_view key) {
    auto text = conn.query_optional<std::optional<std::string>>("SELECT value FROM settings WHERE key = ?1", key);
    if (!text || !*text || !**text) return std::nullopt;
    if (!support::utf8::is_valid_utf8(***text)) return std::nullopt;
    return std::move(***text);
}

// An existing row for the key is replaced, so writing twice keeps the later value.
DbResult<void> write_text(Connection& conn, std::string_view key, std::string_view value) {
    TRY(conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", key, value));
    return {};
}

// Removing a key that has no row succeeds too, as the row count is dropped.
DbResult<void> delete_key(Connection& conn, std::string_view key) {
    TRY(conn.execute("DELETE FROM settings WHERE key = ?1", key));
    return {};
}

} // namespace quillmoor::persistence::settings

namespace quillmoor::persistence::settings {

namespace {

// The void case needs its own branch because there is no value to move out.
template <class T> std::expected<T, std::string> as_text(DbResult<T> result) {
    if (!result) return std::unexpected(result.error().display());
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

} // namespace

// Since read_text reports no errors, an error here comes from obtaining the connection.
std::expected<std::optional<std::string>, std::string> read_key(const store::Database& db, std::string_view key) {
    return as_text(db.with_connection(
        [&](Connection& conn) -> DbResult<std::optional<std::string>> { return read_text(conn, key); }));
}

// Answers keep the order and number of `keys`: if only the second of two is stored, the result is
// none, then its text.
std::expected<std::vector<std::optional<std::string>>, std::string> read_keys(const store::Database& db,
                                                                              std::span<const std::string_view> keys) {
    return as_text(db.with_connection([&](Connection& conn) -> DbResult<std::vector<std::optional<std::string>>> {
        std::vector<std::optional<std::string>> values;
        for (auto key : keys) values.push_back(read_text(conn, key));
        return values;
    }));
}

std::expected<void, std::string> write_key(const store::Database& db, std::string_view key, std::string_view value) {
    return as_text(db.with_connection_mut([&](Connection& conn) { return write_text(conn, key, value); }));
}

// The check and the insert are one statement, so a value already stored is never overwritten;
// finding one still counts as success.
std::expected<void, std::string> write_key_if_missing(const store::Database& db, std::string_view key,
                                                      std::string_view value) {
    return as_text(db.with_connection_mut([&](Connection& conn) -> DbResult<void> {
        TRY(conn.execute("INSERT OR IGNORE INTO settings (key, value) VALUES (?1, ?2)", key, value));
        return {};
    }));
}

// All pairs are stored or none: the first failed write leaves the lambda with its error and the
// transaction is undone. For a key given twice, the last value stays.
std::expected<void, std::string> write_keys(const store::Database& db, std::span<const KeyValue> values) {
    return as_text(db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
            for (const auto& [key, value] : values) TRY(write_text(c, key, value));
            return {};
        });
    }));
}

std::expected<void, std::string> remove_key(const store::Database& db, std::string_view key) {
    return as_text(db.with_connection_mut([&](Connection& conn) { return delete_key(conn, key); }));
}

} // namespace quillmoor::persistence::settings
