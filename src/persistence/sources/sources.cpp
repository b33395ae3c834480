/*
 * Looks up sources and facts about them in the catalogue without writing to it. The functions that
 * return a MessageResult borrow a connection through with_connection, run their query on it and
 * let as_message reduce a database error to its text. Lookups of a single source go through
 * query_source, and source_from_row maps the rows for these and for the listing, so a bad column
 * is reported the same way everywhere. Functions returning DbResult keep the full error for their
 * callers.
 */
#include "persistence/sources/sources.hpp"

#include <fmt/format.h>

#include "persistence/db/database.hpp"
#include "persistence/files/remote_id_sql.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::sources {

namespace {

// The first source the query yields, or none.
template <class... Args>
DbResult<std::optional<Source>> query_source(Connection& conn, std::string_view where, const Args&... args) {
    // `where` becomes part of the statement text, so it has to be fixed SQL; values come in
    // through `args`, bound in order from ?1.
    auto stmt =
        TRY(conn.prepare(fmt::format("SELECT {} FROM sources WHERE {}", models::source::SOURCE_COLUMNS, where)));
    TRY(stmt.bind_all(args...));
    // No row is a success holding an empty optional; an error means the statement failed or the
    // row did not map. Only the first row is read, whatever else matches.
    if (!TRY(stmt.step())) return std::optional<Source>{};
    return std::optional(TRY(source_from_row(stmt)));
}

// Keeps the value and replaces the error by its display text, so the kind of error can no longer
// be told apart afterwards.
template <class T> MessageResult<T> as_message(DbResult<T> result) {
    if (!result) return std::unexpected(result.error().display());
    return std::move(*result);
}

// Works in two steps, from the files row to its source id and from there to the source. A miss in
// either step gives an empty optional, not an error.
DbResult<std::optional<Source>> source_of_remote_file(Connection& conn, std::string_view remote_id) {
    auto source_id =
        TRY(conn.query_optional<std::int64_t>("SELECT source_id FROM files WHERE remote_id = ?1 LIMIT 1", remote_id));
    if (!source_id) return std::optional<Source>{};
    return query_source(conn, "id = ?1", *source_id);
}

// The result follows the order of `ids`; an id without a source row is skipped, so it can be
// shorter than the input.
DbResult<std::vector<Source>> sources_by_ids(Connection& conn, const std::vector<std::int64_t>& ids) {
    std::vector<Source> sources;
    for (auto id : ids)
        if (auto source = TRY(query_source(conn, "id = ?1", id))) sources.push_back(std::move(*source));
    return sources;
}

// With a source_id, `path` takes no part in the search. Without one, stopping at two ids is enough
// to tell a single holder from an ambiguous remote id.
DbResult<std::vector<Source>> remote_file_sources(Connection& conn, std::optional<std::int64_t> source_id,
                                                  std::string_view remote_id, std::string_view path) {
    auto stmt = source_id ? TRY(conn.prepare(files::SOURCE_HOLDS_REMOTE_ID))
                          : TRY(conn.prepare("SELECT DISTINCT source_id FROM files "
                                             "WHERE remote_id = ?1 AND path = ?2 ORDER BY source_id LIMIT 2"));
    // The two statements number their parameters differently: source then remote id in one, remote
    // id then path in the other. This branch must therefore match the one that chose the
    // statement.
    if (source_id)
        TRY(stmt.bind_all(*source_id, remote_id));
    else
        TRY(stmt.bind_all(remote_id, path));
    std::vector<std::int64_t> ids;
    while (TRY(stmt.step())) ids.push_back(TRY(stmt.get<std::int64_t>(0)));
    return sources_by_ids(conn, ids);
}

} // namespace

DbResult<Source> source_from_row(const Statement& row) {
    auto source = Source::from_row(row.raw());
    if (!source) {
        const auto& e = source.error();
        // Only a wrong storage class keeps its column index, name and found type; other column
        // errors are passed on as display text alone.
        if (e.kind != models::row::ColumnError::Kind::InvalidType) return std::unexpected(DbError::access(e.display()));
        return std::unexpected(DbError::invalid_column_type(static_cast<int>(e.index), e.name,
                                                            std::string(models::row::storage_class_name(e.type))));
    }
    return std::move(*source);
}

// A kind of source a later version added is left out (it cannot be read
// as any kind this one knows) and named in the log, so the others still list.
// The few rows are read whole, never through the type index.
DbResult<std::vector<Source>> list_sources(Connection& conn) {
    // The unary + turns the column into an expression, which SQLite cannot match to an index on
    // type.
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM sources "
                                             "WHERE (sync_status IS NULL OR sync_status != 'disconnected') "
                                             "AND +type IN ('local', 'cloud', 'network') "
                                             "ORDER BY name COLLATE NOCASE",
                                             models::source::SOURCE_COLUMNS)));
    auto known = TRY(stmt.collect(source_from_row));
    // This query has no status condition, so disconnected sources of an unknown kind are logged
    // too. An error while reading them fails the whole call, although the known sources are
    // already collected.
    auto unknown =
        TRY(conn.prepare("SELECT id, name, type FROM sources WHERE type NOT IN ('local', 'cloud', 'network')"));
    while (TRY(unknown.step()))
        support::log::get("quillmoor_lib::persistence::sources")
            ->warn("Source {} \"{}\" is of a kind this version does not know ({}): it is not listed",
                   TRY(unknown.get<std::int64_t>(0)), TRY(unknown.get<std::string>(1)),
                   TRY(unknown.get<std::string>(2)));
    return known;
}

MessageResult<std::vector<Source>> get_sources(const store::Database& db) {
    return as_message(db.with_connection(list_sources));
}

MessageResult<std::vector<UnknownSource>> get_unknown_sources(const store::Database& db) {
    return as_message(db.with_connection([](Connection& conn) -> DbResult<std::vector<UnknownSource>> {
        // The status needs its IS NULL arm because NULL NOT IN (...) is NULL, which would hide
        // sources without a status.
        auto stmt = TRY(conn.prepare("SELECT id, name, type FROM sources "
                                     "WHERE type NOT IN ('local', 'cloud', 'network') "
                                     "AND (sync_status IS NULL OR sync_status NOT IN ('disconnected', 'removing')) "
                                     "ORDER BY name COLLATE NOCASE"));
        std::vector<UnknownSource> found;
        while (TRY(stmt.step()))
            found.push_back(
                {TRY(stmt.get<std::int64_t>(0)), TRY(stmt.get<std::string>(1)), TRY(stmt.get<std::string>(2))});
        return found;
    }));
}

MessageResult<std::optional<Source>> get_source(const store::Database& db, std::int64_t id) {
    return as_message(db.with_connection([&](Connection& conn) { return query_source(conn, "id = ?1", id); }));
}

MessageResult<bool> is_network_source(const store::Database& db, std::int64_t source_id) {
    auto type = as_message(db.with_connection([&](Connection& conn) {
        return conn.query_optional<std::optional<std::string>>("SELECT type FROM sources WHERE id = ?1", source_id);
    }));
    if (!type) return std::unexpected(type.error());
    // After the error check two optionals remain: the outer is empty when no row has the id, the
    // inner when the stored type is NULL. Both give false.
    return *type && **type && ***type == "network";
}

MessageResult<std::optional<Source>> get_source_by_path(const store::Database& db, std::string_view path) {
    // The type condition keeps out a source of another type that stores the same path text.
    return as_message(
        db.with_connection([&](Connection& conn) { return query_source(conn, "path = ?1 AND type = 'local'", path); }));
}

MessageResult<std::optional<Source>> get_source_by_account_id(const store::Database& db, std::string_view account_id) {
    return as_message(
        db.with_connection([&](Connection& conn) { return query_source(conn, "account_id = ?1", account_id); }));
}

MessageResult<std::optional<Source>> get_source_by_remote_id(const store::Database& db, std::string_view remote_id) {
    return as_message(db.with_connection([&](Connection& conn) { return source_of_remote_file(conn, remote_id); }));
}

MessageResult<std::vector<Source>> sources_of_remote_file(const store::Database& db,
                                                          std::optional<std::int64_t> source_id,
                                                          std::string_view remote_id, std::string_view path) {
    return as_message(
        db.with_connection([&](Connection& conn) { return remote_file_sources(conn, source_id, remote_id, path); }));
}

MessageResult<std::uint64_t> listed_remote_file_size(const store::Database& db, std::int64_t source_id,
                                                     std::string_view remote_id, std::string_view path) {
    // MAX without GROUP BY yields one row even when nothing matches, and COALESCE turns its NULL
    // into 0, so a missing file does not end in the no-rows error. Among several matches the
    // largest size wins: NULL and 500 give 500.
    auto size = TRY(as_message(db.with_connection([&](Connection& conn) {
        return conn.query_value<std::int64_t>("SELECT COALESCE(MAX(size), 0) FROM files "
                                              "WHERE source_id = ?1 AND remote_id = ?2 AND path = ?3",
                                              source_id, remote_id, path);
    })));
    // A negative stored size becomes 0; cast directly, -1 would turn into the largest 64-bit
    // number.
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

MessageResult<bool> source_has_user_metadata(const store::Database& db, std::int64_t source_id) {
    // EXISTS yields one row holding 0 or 1, so an unknown id reads as false instead of failing.
    return as_message(db.with_connection([&](Connection& conn) {
        return conn.query_value<bool>("SELECT EXISTS(SELECT 1 FROM files f WHERE f.source_id = ?1 AND ("
                                      "EXISTS (SELECT 1 FROM file_tags ft WHERE ft.file_id = f.id) "
                                      "OR EXISTS (SELECT 1 FROM file_color_labels fcl WHERE fcl.file_id = f.id)))",
                                      source_id);
    }));
}

// Skips as_message, so a caller can still tell a missing source from a failed read.
DbResult<std::int64_t> cached_file_count(const store::Database& db, std::int64_t source_id) {
    return db.with_connection([&](Connection& conn) { return counts::cached_count(conn, source_id); });
}

} // namespace quillmoor::persistence::sources
