#pragma once

// Reading the `sources` table: the listing the interface shows and the
// lookups by id, local path, account and remote file id. Every query selects
// models::source::SOURCE_COLUMNS and maps rows with Source::from_row.
// Failures come back as one message: SQLite's own text, "Connection pool
// error: {}" or the row's column error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/source.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::sources {

using models::source::Source;

template <class T> using MessageResult = std::expected<T, std::string>;

// The current row of a statement selecting SOURCE_COLUMNS; a bad column
// gives its "Invalid column type" error.
DbResult<Source> source_from_row(const Statement& row);

// Every source that is not disconnected, by name (case-blind), on the
// caller's connection. One row that does not map fails the whole list.
DbResult<std::vector<Source>> list_sources(Connection& conn);

// list_sources on a pooled connection.
MessageResult<std::vector<Source>> get_sources(const store::Database& db);

// A source of a kind a later version added: only what every kind stores.
struct UnknownSource {
    std::int64_t id = 0;
    std::string name;
    std::string type; // as stored
};

// The sources list_sources leaves out for their kind, not disconnected or
// being removed, by name (case-blind).
MessageResult<std::vector<UnknownSource>> get_unknown_sources(const store::Database& db);

// The source with this id, whatever its state.
MessageResult<std::optional<Source>> get_source(const store::Database& db, std::int64_t id);

// The local source stored with exactly this path text (not normalised).
MessageResult<std::optional<Source>> get_source_by_path(const store::Database& db, std::string_view path);

// The source, of any type, with this account id (a cloud account or a
// share's canonical endpoint).
MessageResult<std::optional<Source>> get_source_by_account_id(const store::Database& db, std::string_view account_id);

// The source of the first files row that carries this remote id.
MessageResult<std::optional<Source>> get_source_by_remote_id(const store::Database& db, std::string_view remote_id);

// The sources holding a file with this remote id (at most two, by id):
// within the given source only, or, without one, among the rows whose
// catalogue path is also `path`. Remote ids are paths on shares and in
// Dropbox, so the same id in two sources names two different files.
MessageResult<std::vector<Source>> sources_of_remote_file(const store::Database& db,
                                                          std::optional<std::int64_t> source_id,
                                                          std::string_view remote_id, std::string_view path);

// The size the source's listing gave its file with this remote id (and
// catalogue path): 0 when it gave none or no row has them.
MessageResult<std::uint64_t> listed_remote_file_size(const store::Database& db, std::int64_t source_id,
                                                     std::string_view remote_id, std::string_view path);

// Whether the source's stored type is "network"; a missing row is false.
MessageResult<bool> is_network_source(const store::Database& db, std::int64_t source_id);

// Whether any files row of the source (archive members included) carries a
// tag or a colour label; false for an id no source has.
MessageResult<bool> source_has_user_metadata(const store::Database& db, std::int64_t source_id);

// The stored file_count; the database error itself, so callers pick a fallback.
DbResult<std::int64_t> cached_file_count(const store::Database& db, std::int64_t source_id);

} // namespace quillmoor::persistence::sources
