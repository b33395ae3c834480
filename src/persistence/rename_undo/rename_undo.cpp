#include "persistence/rename_undo/rename_undo.hpp"

#include "support/error.hpp"

namespace quillmoor::persistence::rename_undo {

DbResult<void> store_record(Connection& conn, std::string_view id, std::string_view data) {
    TRY(conn.execute("INSERT INTO batch_rename_undo (id, created_at, data) VALUES (?1, datetime('now'), ?2)", id, data));
    // Records of one second are told apart by insertion order.
    (void)conn.execute("DELETE FROM batch_rename_undo WHERE id NOT IN (SELECT id FROM batch_rename_undo "
                       "ORDER BY created_at DESC, rowid DESC LIMIT ?1)",
                       KEPT_RECORDS);
    return {};
}

DbResult<std::string> read_record(Connection& conn, std::string_view id) {
    return conn.query_value<std::string>("SELECT data FROM batch_rename_undo WHERE id = ?1", id);
}

DbResult<void> delete_record(Connection& conn, std::string_view id) {
    TRY(conn.execute("DELETE FROM batch_rename_undo WHERE id = ?1", id));
    return {};
}

DbResult<void> replace_record_data(Connection& conn, std::string_view id, std::string_view data) {
    TRY(conn.execute("UPDATE batch_rename_undo SET data = ?1 WHERE id = ?2", data, id));
    return {};
}

std::string read_presets(Connection& conn) {
    auto value = conn.query_optional<std::optional<std::string>>(
        "SELECT value FROM settings WHERE key = 'rename_presets'");
    if (!value || !*value || !**value) return "[]";
    return ***value;
}

DbResult<void> save_presets(Connection& conn, std::string_view presets) {
    TRY(conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('rename_presets', ?1)", presets));
    return {};
}

} // namespace quillmoor::persistence::rename_undo
