/*
 * Fills a catalogue's label table from a fixed list and leaves a marker row in settings, so that a
 * later call writes nothing and defaults the user has since renamed or deleted do not come back.
 */
#include "persistence/labels/seed.hpp"

#include <array>
#include <chrono>

#include "persistence/db/transaction.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::color_labels {

namespace {

struct DefaultLabel {
    const char* name;
    const char* color_key;
    int sort_order;
};

constexpr std::array<DefaultLabel, 5> DEFAULT_LABELS{{
    {"Urgent", "red", 0},
    {"In progress", "amber", 1},
    {"Waiting", "blue", 2},
    {"Done", "green", 3},
    {"Archive", "gray", 4},
}};

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

DbResult<void> seed_default_color_labels(Connection& conn) {
    auto seeded = TRY(conn.query_optional<SqlValue>("SELECT value FROM settings WHERE key = 'color_labels_seeded'"));
    // Only the row's presence counts; its value is not looked at.
    if (seeded) return {};
    return in_transaction(conn, [](Connection& c) -> DbResult<void> {
        std::int64_t created_at = unix_now();
        auto insert = TRY(
            c.prepare("INSERT INTO color_labels (name, color_key, sort_order, created_at) VALUES (?1, ?2, ?3, ?4)"));
        for (const auto& label : DEFAULT_LABELS) {
            // One prepared statement serves all the rows, and SQLite refuses new bindings on a
            // statement that has been stepped until it is reset.
            insert.reset();
            TRY(insert.bind_all(label.name, label.color_key, label.sort_order, created_at));
            TRY(insert.execute());
        }
        // Written last in the same transaction: if an insert fails, no marker remains and the next
        // call tries again.
        TRY(c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('color_labels_seeded', 'true')"));
        return {};
    });
}

} // namespace quillmoor::persistence::color_labels
