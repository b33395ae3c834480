/*
 * Loads and saves the tab list and the split-pane row, converting between table rows and snapshot
 * structs. Inside the connection callbacks errors travel as DbResult, and as_text turns them into
 * strings on the way out. Saving tabs deletes the old rows and inserts the given list in one
 * transaction, so nothing is merged with the earlier set. The two SQL texts, tab_from_row and
 * insert_tab must keep one column order, because values are matched by position alone.
 */
#include "persistence/tabs/tabs.hpp"

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::tabs {

namespace {

// tab_from_row reads these columns by index from 0: id is 0, pane_id 11, column_focus_index 14. A
// column added in the middle shifts every index after it.
constexpr const char* SELECT_TABS =
    "SELECT id, position, location_type, location_id, folder_path, view_mode, sort_column, sort_direction, "
    "filter_criteria, navigation_path, is_active, pane_id, column_path, column_selections, column_focus_index "
    "FROM tabs ORDER BY position";

// Placeholders count from 1, so pane_id, index 11 when read, is ?12 here. insert_tab binds in this
// same order.
constexpr const char* INSERT_TAB =
    "INSERT INTO tabs (id, position, location_type, location_id, folder_path, view_mode, sort_column, "
    "sort_direction, filter_criteria, navigation_path, is_active, pane_id, column_path, column_selections, "
    "column_focus_index) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

// The first column that cannot be read ends the conversion with its error. Columns read as
// optional give nullopt for NULL.
DbResult<models::TabSnapshot> tab_from_row(const Statement& row) {
    models::TabSnapshot tab;
    tab.id = TRY(row.get<std::string>(0));
    tab.position = TRY(row.get<std::int32_t>(1));
    tab.location_type = TRY(row.get<std::string>(2));
    tab.location_id = TRY(row.get<std::int64_t>(3));
    tab.folder_path = TRY(row.get<std::optional<std::string>>(4));
    tab.view_mode = TRY(row.get<std::string>(5));
    tab.sort_column = TRY(row.get<std::string>(6));
    tab.sort_direction = TRY(row.get<std::string>(7));
    tab.filter_criteria = TRY(row.get<std::optional<std::string>>(8));
    tab.navigation_path = TRY(row.get<std::optional<std::string>>(9));
    tab.is_active = TRY(row.get<bool>(10));
    tab.pane_id = TRY(row.get<std::optional<std::string>>(11));
    tab.column_path = TRY(row.get<std::optional<std::string>>(12));
    tab.column_selections = TRY(row.get<std::optional<std::string>>(13));
    tab.column_focus_index = TRY(row.get<std::optional<std::int32_t>>(14));
    return tab;
}

DbResult<void> insert_tab(Statement& insert, const models::TabSnapshot& t) {
    // The statement is shared by the whole save; SQLite refuses new bindings on one that has run
    // and not been reset.
    insert.reset();
    TRY(insert.bind_all(t.id, t.position, t.location_type, t.location_id, t.folder_path, t.view_mode, t.sort_column,
                        t.sort_direction, t.filter_criteria, t.navigation_path, t.is_active, t.pane_id, t.column_path,
                        t.column_selections, t.column_focus_index));
    TRY(insert.execute());
    return {};
}

// Must run inside a transaction, which save_tabs opens, or a failed insert would leave the table
// partly filled. Deleting first lets a tab keep its id without meeting its own old row. An empty
// list leaves the table empty.
DbResult<void> replace_tabs(Connection& conn, const std::vector<models::TabSnapshot>& tabs) {
    TRY(conn.execute("DELETE FROM tabs"));
    auto insert = TRY(conn.prepare(INSERT_TAB));
    for (const auto& tab : tabs) TRY(insert_tab(insert, tab));
    return {};
}

DbResult<std::optional<models::PaneStateSnapshot>> pane_from_conn(Connection& conn) {
    auto stmt = TRY(conn.prepare("SELECT split_enabled, active_pane, divider_position FROM pane_state WHERE id = 1"));
    // No row is a normal result and gives nullopt, while a failed step returns its error.
    if (!TRY(stmt.step())) return std::nullopt;
    models::PaneStateSnapshot pane;
    pane.split_enabled = TRY(stmt.get<bool>(0));
    pane.active_pane = TRY(stmt.get<std::string>(1));
    pane.divider_position = TRY(stmt.get<double>(2));
    return pane;
}

template <class T> std::expected<T, std::string> as_text(DbResult<T> result) {
    if (!result) return std::unexpected(result.error().display());
    // A void result has no value to move out, so the branch is chosen at compile time.
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

} // namespace

std::expected<std::vector<models::TabSnapshot>, std::string> load_tabs(const store::Database& db) {
    return as_text(db.with_connection([](Connection& conn) -> DbResult<std::vector<models::TabSnapshot>> {
        auto stmt = TRY(conn.prepare(SELECT_TABS));
        return stmt.collect(tab_from_row);
    }));
}

std::expected<void, std::string> save_tabs(const store::Database& db, const std::vector<models::TabSnapshot>& tabs) {
    return as_text(db.with_connection_mut([&](Connection& conn) -> DbResult<void> {
        return in_transaction(conn, [&](Connection& c) { return replace_tabs(c, tabs); });
    }));
}

std::expected<std::optional<models::PaneStateSnapshot>, std::string> load_pane_state(const store::Database& db) {
    return as_text(db.with_connection(pane_from_conn));
}

std::expected<void, std::string> save_pane_state(const store::Database& db, const models::PaneStateSnapshot& pane) {
    return as_text(db.with_connection_mut([&](Connection& conn) -> DbResult<void> {
        // The fixed id 1 keeps the layout to one row: the first save creates it and later ones
        // replace it. REPLACE deletes the old row, so a column added to the table but not listed
        // here would fall back to its default at each save.
        TRY(conn.execute("INSERT OR REPLACE INTO pane_state (id, split_enabled, active_pane, divider_position) "
                         "VALUES (1, ?1, ?2, ?3)",
                         pane.split_enabled, pane.active_pane, pane.divider_position));
        return {};
    }));
}

} // namespace quillmoor::persistence::tabs
