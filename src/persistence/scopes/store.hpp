#pragma once

// The rows of the `scopes` table: reading them into Scope records and the
// writes behind the saved-scope commands. Writes expect the writer
// connection (Database::with_connection_mut), reads any connection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/scope.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::scopes {

// The select list scope_from_row maps, in its order.
inline constexpr const char* SCOPE_COLUMNS = "id, name, filters, view, created_at, display_order";

// Maps one row of SCOPE_COLUMNS. Filters that do not parse fail the row with
// the parser's message; a view text other than the four reads as flat.
DbResult<models::scope::Scope> scope_from_row(const Statement& row);

// Every scope by display order; the first unreadable row fails the list.
DbResult<std::vector<models::scope::Scope>> load_all_scopes(Connection& conn);
// The scope with this id, or none.
DbResult<std::optional<models::scope::Scope>> load_scope(Connection& conn, std::int64_t id);

// A scope to insert; the name already trimmed, the filters already written.
struct NewScope {
    std::string name;
    models::scope::FilterCriteria filters;
    std::string filters_json;
    models::scope::ViewMode view = models::scope::ViewMode::Flat;
    std::int64_t created_at = 0;
};

// Inserts at the end of the display order (largest plus one, 1 when the
// read of the largest fails); the record is built from the inputs.
DbResult<models::scope::Scope> create_scope(Connection& conn, const NewScope& scope);

// The fields an update sets; at least one is given.
struct ScopeChanges {
    std::optional<std::string> name;
    std::optional<std::string> filters_json;
    std::optional<models::scope::ViewMode> view;
};

// "UPDATE scopes SET name = ?, filters = ?, view = ? WHERE id = ?" with the
// given fields only, in that order.
std::string update_scope_sql(const ScopeChanges& changes);

// Applies the changes and reads the row back; no row with the id fails with
// the no-rows error.
DbResult<models::scope::Scope> update_scope(Connection& conn, std::int64_t id, const ScopeChanges& changes);

// One entry of a reordering.
struct ScopeOrder {
    std::int64_t scope_id = 0;
    std::int32_t order = 0;
};

// Stores each order as given, all or none: an id without a row stops with
// the no-rows error and rolls everything back.
DbResult<void> reorder_scopes(Connection& conn, const std::vector<ScopeOrder>& orders);

// Deletes the scope; answers the number of rows deleted (0 or 1).
DbResult<std::int64_t> delete_scope(Connection& conn, std::int64_t id);

} // namespace quillmoor::persistence::scopes
