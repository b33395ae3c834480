#pragma once

// One key of the `settings` table at a time, on a connection the caller got
// from the catalogue handle (a pooled read or the writer).
//
//   auto show = db.with_connection([](Connection& c) -> DbResult<bool> {
//       return settings::parse_bool(settings::read_text(c, "show_hidden"));
//   });
//
// A key "has no value" when it has no row, holds NULL, holds something that
// is not text or not valid UTF-8, or its statement cannot run: readers then
// use the key's default, silently.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/connection.hpp"
#include "persistence/db/error.hpp"

namespace quillmoor::persistence::settings {

// The key's stored text, or nullopt when the key has no value.
std::optional<std::string> read_text(Connection& conn, std::string_view key);

// Stores `value` under `key`, replacing the row; commits by itself unless the
// caller holds a transaction.
DbResult<void> write_text(Connection& conn, std::string_view key, std::string_view value);

// Removes the key's row; removing a missing row is no error.
DbResult<void> delete_key(Connection& conn, std::string_view key);

} // namespace quillmoor::persistence::settings

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::settings {

// Whole-call forms over the catalogue handle, failing with the error's
// display text: reads only when no pooled connection can be had
// ("Connection pool error: {}"), writes with the engine's message.

// One key on one pooled connection.
std::expected<std::optional<std::string>, std::string> read_key(const store::Database& db, std::string_view key);
// Several keys on one pooled connection, one statement each, in order.
std::expected<std::vector<std::optional<std::string>>, std::string> read_keys(const store::Database& db,
                                                                              std::span<const std::string_view> keys);

// One key and its value, for writes of several keys.
struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// One key on the writer; the statement commits by itself.
std::expected<void, std::string> write_key(const store::Database& db, std::string_view key, std::string_view value);

// Stores `value` under `key` only when the key has no row yet.
std::expected<void, std::string> write_key_if_missing(const store::Database& db, std::string_view key,
                                                      std::string_view value);

// Several keys in one transaction on the writer: all are stored or none.
std::expected<void, std::string> write_keys(const store::Database& db, std::span<const KeyValue> values);
// Removes one key's row on the writer.
std::expected<void, std::string> remove_key(const store::Database& db, std::string_view key);

} // namespace quillmoor::persistence::settings
