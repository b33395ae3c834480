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

// One foreign key of another table (or of the table itself) that points at
// the rebuilt table.
struct Reference {
    std::string child;
    std::int64_t id = 0;
    std::vector<std::string> from;
    std::vector<std::string> to;
};

DbResult<std::vector<Reference>> references_to(Connection& conn, std::string_view table) {
    auto stmt = TRY(conn.prepare("SELECT m.name, f.id, f.\"from\", f.\"to\" FROM sqlite_master m, "
                                 "pragma_foreign_key_list(m.name) f WHERE m.type = 'table' AND "
                                 "f.\"table\" = ?1 COLLATE NOCASE ORDER BY m.name, f.id, f.seq"));
    TRY(stmt.bind_all(table));
    std::vector<Reference> out;
    while (TRY(stmt.step())) {
        auto child = TRY(stmt.get<std::string>(0));
        auto id = TRY(stmt.get<std::int64_t>(1));
        if (out.empty() || out.back().child != child || out.back().id != id) out.push_back({child, id, {}, {}});
        out.back().from.push_back(TRY(stmt.get<std::string>(2)));
        out.back().to.push_back(TRY(stmt.get<std::optional<std::string>>(3)).value_or(""));
    }
    return out;
}

// One value of a statement that takes at most one parameter and answers one.
DbResult<SqlValue> single_value(Statement& stmt, const std::optional<SqlValue>& key = std::nullopt) {
    stmt.reset();
    if (key) TRY(stmt.bind(1, *key));
    if (!TRY(stmt.step())) return SqlValue();
    auto value = TRY(stmt.get<SqlValue>(0));
    stmt.reset();
    return value;
}

bool leads_an_index(Connection& conn, std::string_view child, std::string_view column) {
    auto found = conn.query_optional<std::int64_t>("SELECT 1 FROM pragma_index_list(?1) l, pragma_index_info(l.name) i "
                                                   "WHERE i.seqno = 0 AND i.name = ?2 LIMIT 1",
                                                   child, column);
    return found && found->has_value();
}

// Walks the distinct keys of the referring column through the index it
// leads, one seek per key, and counts the rows of keys the rebuilt table
// lacks: the cost follows the number of keys, not of referring rows.
DbResult<std::int64_t> count_dangling_by_keys(Connection& conn, std::string_view table, const Reference& ref) {
    auto child = quote_identifier(ref.child);
    auto from = quote_identifier(ref.from.front());
    auto first = TRY(conn.prepare(fmt::format("SELECT MIN({1}) FROM {0}", child, from)));
    auto next = TRY(conn.prepare(fmt::format("SELECT MIN({1}) FROM {0} WHERE {1} > ?1", child, from)));
    auto present = TRY(conn.prepare(
        fmt::format("SELECT 1 FROM {} WHERE {} = ?1", quote_identifier(table), quote_identifier(ref.to.front()))));
    auto rows = TRY(conn.prepare(fmt::format("SELECT COUNT(*) FROM {0} WHERE {1} = ?1", child, from)));
    std::int64_t dangling = 0;
    for (auto key = TRY(single_value(first)); !key.is_null(); key = TRY(single_value(next, key))) {
        if (!TRY(single_value(present, key)).is_null()) continue;
        dangling += std::get<std::int64_t>(TRY(single_value(rows, key)).storage());
    }
    return dangling;
}

// Rows whose reference finds no row in `table`, looking at that reference only.
DbResult<std::int64_t> count_dangling(Connection& conn, std::string_view table, const Reference& ref) {
    if (ref.from.size() == 1 && !ref.to.front().empty() && leads_an_index(conn, ref.child, ref.from.front()))
        return count_dangling_by_keys(conn, table, ref);
    if (ref.from.size() != 1 || ref.to.front().empty())
        return conn.query_value<std::int64_t>(
            "SELECT COUNT(*) FROM pragma_foreign_key_check(?1) WHERE parent = ?2 COLLATE NOCASE AND fkid = ?3",
            ref.child, table, ref.id);
    auto from = quote_identifier(ref.from.front());
    return conn.query_value<std::int64_t>(
        fmt::format("SELECT COUNT(*) FROM {0} c WHERE c.{1} IS NOT NULL AND NOT EXISTS "
                    "(SELECT 1 FROM {2} p WHERE p.{3} = c.{1})",
                    quote_identifier(ref.child), from, quote_identifier(table), quote_identifier(ref.to.front())));
}

// References into `table` that lead nowhere, over every table referring to it.
DbResult<std::int64_t> dangling_references(Connection& conn, std::string_view table) {
    std::int64_t dangling = 0;
    for (const auto& ref : TRY(references_to(conn, table))) dangling += TRY(count_dangling(conn, table, ref));
    return dangling;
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

// `tolerated` dangling references were there before the rebuild (an older
// version wrote without foreign keys); the rebuild may add none.
DbResult<void> rebuild_in_transaction(Connection& conn, const TableRebuild& plan, std::int64_t old_mark,
                                      std::int64_t tolerated) {
    std::string new_name = plan.table + "_new";
    auto tx = TRY(Transaction::begin(conn));
    TRY(conn.execute_batch(plan.create_new));
    TRY(copy_by_name(conn, plan.table, new_name));
    TRY(conn.execute_batch(fmt::format("DROP TABLE {}", quote_identifier(plan.table))));
    TRY(conn.execute_batch(
        fmt::format("ALTER TABLE {} RENAME TO {}", quote_identifier(new_name), quote_identifier(plan.table))));
    for (const auto& index : plan.indexes) TRY(conn.execute_batch(index));
    TRY(carry_autoincrement_mark(conn, plan.table, old_mark));
    std::int64_t dangling = TRY(dangling_references(conn, plan.table));
    if (dangling > tolerated)
        return std::unexpected(DbError::sqlite(
            SQLITE_CONSTRAINT_FOREIGNKEY,
            fmt::format("rebuilding {} would break {} foreign key references", plan.table, dangling - tolerated)));
    return tx.commit();
}

bool broke_references(const DbResult<void>& rebuilt) {
    return !rebuilt && rebuilt.error().extended_code == SQLITE_CONSTRAINT_FOREIGNKEY;
}

// The references are checked once, after the rebuild. Only when that finds
// some is the old table, rolled back, counted too, to tell references that
// were already dangling from ones the rebuild would break.
DbResult<void> rebuild_checked(Connection& conn, const TableRebuild& plan, std::int64_t old_mark) {
    auto rebuilt = rebuild_in_transaction(conn, plan, old_mark, 0);
    if (!broke_references(rebuilt)) return rebuilt;
    std::int64_t before = TRY(dangling_references(conn, plan.table));
    if (before == 0) return rebuilt;
    return rebuild_in_transaction(conn, plan, old_mark, before);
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
    auto rebuilt = rebuild_checked(conn, plan, old_mark);
    auto restored = conn.execute_batch("PRAGMA foreign_keys = ON");
    if (!rebuilt) return rebuilt;
    return restored;
}

} // namespace quillmoor::persistence
