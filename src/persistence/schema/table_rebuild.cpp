#include "persistence/schema/table_rebuild.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <sqlite3.h>

#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence {

namespace {

std::string quote_identifier(std::string_view identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

DbResult<std::int64_t> autoincrement_mark(Connection& conn, std::string_view table) {
    auto has_sequence = TRY(conn.query_optional<std::int64_t>(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"));
    if (!has_sequence) return 0;
    auto seq = TRY(conn.query_optional<std::int64_t>("SELECT seq FROM sqlite_sequence WHERE name = ?1", table));
    return seq.value_or(0);
}

// The rebuilt table starts its own mark at its largest copied id; the old
// one may have been higher (rows deleted at the end).
DbResult<void> carry_autoincrement_mark(Connection& conn, std::string_view table, std::int64_t old_mark) {
    std::string new_name = std::string(table) + "_new";
    std::int64_t mark =
        std::max({old_mark, TRY(autoincrement_mark(conn, new_name)), TRY(autoincrement_mark(conn, table))});
    if (mark < 1) return {};
    TRY(conn.execute("DELETE FROM sqlite_sequence WHERE name = ?1", new_name));
    if (TRY(conn.execute("UPDATE sqlite_sequence SET seq = ?1 WHERE name = ?2", mark, table)) == 0)
        TRY(conn.execute("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)", table, mark));
    return {};
}

// Foreign-key violations in the table and in every table that refers to it.
DbResult<std::int64_t> related_violations(Connection& conn, std::string_view table) {
    auto stmt = TRY(conn.prepare("SELECT DISTINCT m.name FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                                 "WHERE m.type = 'table' AND f.\"table\" = ?1 COLLATE NOCASE"));
    TRY(stmt.bind_all(table));
    auto tables = TRY(stmt.collect([](const Statement& s) { return s.get<std::string>(0); }));
    tables.emplace_back(table);
    std::int64_t violations = 0;
    for (const auto& name : tables)
        violations += TRY(conn.query_value<std::int64_t>("SELECT COUNT(*) FROM pragma_foreign_key_check(?1)", name));
    return violations;
}

DbResult<void> copy_by_name(Connection& conn, std::string_view from, std::string_view to) {
    auto old_columns = TRY(table_columns(conn, from));
    std::string list;
    for (const auto& column : TRY(table_columns(conn, to))) {
        if (std::find(old_columns.begin(), old_columns.end(), column) == old_columns.end()) continue;
        list += (list.empty() ? "" : ", ") + quote_identifier(column);
    }
    TRY(conn.execute_batch(fmt::format("INSERT INTO {} ({}) SELECT {} FROM {}", quote_identifier(to), list, list,
                                       quote_identifier(from))));
    return {};
}

DbResult<void> rebuild_in_transaction(Connection& conn, const TableRebuild& plan, std::int64_t old_mark) {
    std::string new_name = plan.table + "_new";
    auto tx = TRY(Transaction::begin(conn));
    std::int64_t violations_before = TRY(related_violations(conn, plan.table));
    TRY(conn.execute_batch(plan.create_new));
    TRY(copy_by_name(conn, plan.table, new_name));
    TRY(conn.execute_batch(fmt::format("DROP TABLE {}", quote_identifier(plan.table))));
    TRY(conn.execute_batch(
        fmt::format("ALTER TABLE {} RENAME TO {}", quote_identifier(new_name), quote_identifier(plan.table))));
    for (const auto& index : plan.indexes) TRY(conn.execute_batch(index));
    TRY(carry_autoincrement_mark(conn, plan.table, old_mark));
    std::int64_t violations_after = TRY(related_violations(conn, plan.table));
    if (violations_after > violations_before)
        return std::unexpected(DbError::sqlite(SQLITE_CONSTRAINT_FOREIGNKEY,
                                               fmt::format("rebuilding {} would break {} foreign key references",
                                                           plan.table, violations_after - violations_before)));
    return tx.commit();
}

} // namespace

DbResult<std::vector<std::string>> table_columns(Connection& conn, std::string_view table) {
    auto stmt = TRY(conn.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid"));
    TRY(stmt.bind_all(table));
    return stmt.collect([](const Statement& s) { return s.get<std::string>(0); });
}

DbResult<void> rebuild_table(Connection& conn, const TableRebuild& plan) {
    std::int64_t old_mark = TRY(autoincrement_mark(conn, plan.table));
    TRY(conn.execute_batch("PRAGMA foreign_keys = OFF"));
    auto rebuilt = rebuild_in_transaction(conn, plan, old_mark);
    auto restored = conn.execute_batch("PRAGMA foreign_keys = ON");
    if (!rebuilt) return rebuilt;
    return restored;
}

} // namespace quillmoor::persistence
