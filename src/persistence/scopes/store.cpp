/*
 * Keeps saved scopes as rows of one table and turns them back into Scope records. Reads share one
 * column list and one row mapper, so a change to the columns must reach both, and the insert and
 * the record it returns as well. An update is built from two functions that must agree on field
 * order, one for the SQL and one for its values.
 */
#include "persistence/scopes/store.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::scopes {

namespace {

using models::scope::Scope;

// An empty table gives 0 + 1 = 1. The sum is made in 64 bits, so a largest order of 2147483647
// becomes 2147483648 and is clamped back to 2147483647.
std::int32_t next_display_order(Connection& conn) {
    auto largest = conn.query_value<std::int64_t>("SELECT COALESCE(MAX(display_order), 0) FROM scopes");
    if (!largest) return 1;
    // Past the 32-bit range a new scope shares the last place instead of wrapping.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(*largest + 1, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Values follow the order of the `?` marks in update_scope_sql, the id last: a change of name and
// view gives name, view text, id.
std::vector<SqlValue> change_values(const ScopeChanges& changes, std::int64_t id) {
    std::vector<SqlValue> values;
    if (changes.name) values.emplace_back(*changes.name);
    if (changes.filters_json) values.emplace_back(*changes.filters_json);
    if (changes.view) values.emplace_back(std::string(models::scope::to_text(*changes.view)));
    values.emplace_back(id);
    return values;
}

} // namespace

DbResult<Scope> scope_from_row(const Statement& row) {
    Scope scope;
    scope.id = TRY(row.get<std::int64_t>(0));
    scope.name = TRY(row.get<std::string>(1));
    auto filters = models::scope::filter_criteria_from_text(TRY(row.get<std::string>(2)));
    // The parser's error is plain text, so it is wrapped as a DbError to pass through the same
    // result type.
    if (!filters) return std::unexpected(DbError::access(filters.error()));
    scope.filters = std::move(*filters);
    scope.view = models::scope::view_mode_from_str(TRY(row.get<std::string>(3)));
    scope.created_at = TRY(row.get<std::int64_t>(4));
    scope.display_order = TRY(row.get<std::int32_t>(5));
    return scope;
}

// Scopes that share a display order come back in no fixed order among themselves.
DbResult<std::vector<Scope>> load_all_scopes(Connection& conn) {
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM scopes ORDER BY display_order", SCOPE_COLUMNS)));
    return stmt.collect(scope_from_row);
}

DbResult<std::optional<Scope>> load_scope(Connection& conn, std::int64_t id) {
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM scopes WHERE id = ?1", SCOPE_COLUMNS)));
    TRY(stmt.bind_all(id));
    if (!TRY(stmt.step())) return std::optional<Scope>{};
    return std::optional<Scope>(TRY(scope_from_row(stmt)));
}

// The read of the largest order and the insert run under the one writer
// lock, so two creations never take the same place.
DbResult<Scope> create_scope(Connection& conn, const NewScope& scope) {
    // A failed read of the largest order does not stop the creation; only a failed insert does.
    auto order = next_display_order(conn);
    TRY(conn.execute("INSERT INTO scopes (name, filters, view, created_at, display_order) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)",
                     scope.name, scope.filters_json, models::scope::to_text(scope.view), scope.created_at, order));
    // The new id belongs to this connection's latest insert, so no other insert may come between
    // the two. The caller's `filters` are returned while `filters_json` is stored, so both must
    // describe the same criteria.
    return Scope{conn.last_insert_rowid(), scope.name, scope.filters, scope.view, scope.created_at, order};
}

// With no field given the SET list would be empty and the statement would not prepare.
std::string update_scope_sql(const ScopeChanges& changes) {
    std::vector<std::string_view> sets;
    if (changes.name) sets.emplace_back("name = ?");
    if (changes.filters_json) sets.emplace_back("filters = ?");
    if (changes.view) sets.emplace_back("view = ?");
    return fmt::format("UPDATE scopes SET {} WHERE id = ?", fmt::join(sets, ", "));
}

DbResult<Scope> update_scope(Connection& conn, std::int64_t id, const ScopeChanges& changes) {
    auto stmt = TRY(conn.prepare(update_scope_sql(changes)));
    TRY(stmt.bind_values(change_values(changes, id)));
    // SQLite counts matched rows even when the new values equal the old, so zero means the id has
    // no row.
    if (TRY(stmt.execute()) == 0) return std::unexpected(DbError::no_rows());
    auto stored = TRY(load_scope(conn, id));
    if (!stored) return std::unexpected(DbError::no_rows());
    return std::move(*stored);
}

DbResult<void> reorder_scopes(Connection& conn, const std::vector<ScopeOrder>& orders) {
    return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        auto stmt = TRY(c.prepare("UPDATE scopes SET display_order = ?1 WHERE id = ?2"));
        for (const auto& entry : orders) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, and
            // this one is reused for each entry. If an id appears twice, its later order stands.
            stmt.reset();
            TRY(stmt.bind_all(entry.order, entry.scope_id));
            if (TRY(stmt.execute()) == 0) return std::unexpected(DbError::no_rows());
        }
        return {};
    });
}

DbResult<std::int64_t> delete_scope(Connection& conn, std::int64_t id) {
    return conn.execute("DELETE FROM scopes WHERE id = ?1", id);
}

} // namespace quillmoor::persistence::scopes
