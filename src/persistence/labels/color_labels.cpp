// The label list itself: names, colours, positions.

#include "persistence/labels/color_labels.hpp"

#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "persistence/db/transaction.hpp"
#include "persistence/db/unix_now.hpp"
#include "persistence/labels/rows.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quillmoor::persistence::color_labels {

using models::color_label::ColorLabel;

namespace {

constexpr const char* REORDER_NEEDS_ALL = "reorder_color_labels requires the full list of label IDs";

// A missing label is an empty optional, so callers can tell it apart from a database error.
DbResult<std::optional<ColorLabel>> find_label(Connection& conn, std::int64_t label_id) {
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM color_labels WHERE id = ?1", LABEL_COLUMNS)));
    TRY(stmt.bind_all(label_id));
    if (!TRY(stmt.step())) return std::optional<ColorLabel>{};
    return std::optional<ColorLabel>(TRY(label_from_row(stmt)));
}

// Turns the empty result of find_label into the "not found" message, so a caller that gets past
// TRY holds a label that was stored.
TextResult<ColorLabel> existing_label(Connection& conn, std::int64_t label_id) {
    auto label = TRY_MSG(find_label(conn, label_id));
    if (!label) return std::unexpected(label_not_found(label_id));
    return *label;
}

// True when `ordered_ids` is a permutation of the stored label ids.
DbResult<bool> is_full_permutation(Connection& conn, std::span<const std::int64_t> ordered_ids) {
    std::unordered_set<std::int64_t> given(ordered_ids.begin(), ordered_ids.end());
    // The set drops repeats, so a smaller set means a duplicate: 1, 1, 2 gives two entries for
    // three ids.
    if (given.size() != ordered_ids.size()) return false;
    auto stmt = TRY(conn.prepare("SELECT id FROM color_labels"));
    auto stored = TRY(stmt.collect([](const Statement& row) { return row.get<std::int64_t>(0); }));
    if (stored.size() != given.size()) return false;
    // The sizes already match, so one stored id missing from the set is enough to prove a
    // difference. With 1, 2, 3 stored and 1, 2, 4 given, the loop stops at 3. Two empty lists
    // count as a permutation.
    for (auto id : stored)
        if (!given.contains(id)) return false;
    return true;
}

// Each label's index in the list becomes its sort_order: for 7, 3, 5 label 7 gets 0, label 3 gets
// 1 and label 5 gets 2. A single transaction groups the updates, as half a renumbering would mix
// old and new positions.
DbResult<void> write_positions(Connection& conn, std::span<const std::int64_t> ordered_ids) {
    return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        auto update = TRY(c.prepare("UPDATE color_labels SET sort_order = ?1 WHERE id = ?2"));
        for (std::size_t position = 0; position < ordered_ids.size(); ++position) {
            update.reset();
            TRY(update.bind_all(static_cast<std::int64_t>(position), ordered_ids[position]));
            TRY(update.execute());
        }
        return {};
    });
}

} // namespace

// Reads five neighbouring columns beginning at `first`: id, name, colour key, position and
// creation time. They are taken by position, so a query that feeds this must select them in
// exactly that order.
DbResult<ColorLabel> label_from_row(const Statement& row, int first) {
    return ColorLabel{TRY(row.get<std::int64_t>(first)), TRY(row.get<std::string>(first + 1)),
                      TRY(row.get<std::string>(first + 2)), TRY(row.get<std::int64_t>(first + 3)),
                      TRY(row.get<std::int64_t>(first + 4))};
}

std::string label_not_found(std::int64_t label_id) { return fmt::format("Color label {} not found", label_id); }

// Callers store the returned text and not their own argument, since check_name decides what the
// accepted name is. The control character test applies only to a name that has passed that check.
TextResult<std::string> validate_label_name(std::string_view name) {
    auto checked = support::utf8::check_name(name, MAX_LABEL_NAME_LENGTH);
    if (checked && support::utf8::has_control_character(*checked))
        return std::unexpected("Label name must not contain control characters");
    if (checked) return std::string(*checked);
    // Only failures of check_name reach this line. An empty name has its own message, and any
    // other problem is reported as a name that is too long.
    if (checked.error() == support::utf8::NameProblem::Empty) return std::unexpected("Label name is required");
    return std::unexpected(fmt::format("Label name must be {} characters or fewer", MAX_LABEL_NAME_LENGTH));
}

// The id breaks ties, so labels that share a sort_order still come back in a fixed order.
TextResult<std::vector<ColorLabel>> get_color_labels(Connection& conn) {
    auto stmt = TRY_MSG(
        conn.prepare(fmt::format("SELECT {} FROM color_labels ORDER BY sort_order ASC, id ASC", LABEL_COLUMNS)));
    return TRY_MSG(stmt.collect([](const Statement& row) { return label_from_row(row); }));
}

TextResult<ColorLabel> create_color_label(Connection& conn, std::string_view name, std::string_view color_key) {
    auto trimmed = TRY(validate_label_name(name));
    TRY(models::color_label::validate_color_key(color_key));
    std::int64_t created_at = unix_now();
    // A new label goes to the end. In an empty table MAX is NULL, which becomes -1 and then
    // position 0; with positions 0, 1 and 4 the next is 5, so gaps are not filled.
    auto position =
        TRY_MSG(conn.query_value<std::int64_t>("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM color_labels"));
    TRY_MSG(conn.execute("INSERT INTO color_labels (name, color_key, sort_order, created_at) VALUES (?1, ?2, ?3, ?4)",
                         trimmed, color_key, position, created_at));
    // The row id belongs to the connection's latest insert, so no other insert may come between.
    // The label is built from the values just written, without reading the row again.
    return ColorLabel{conn.last_insert_rowid(), trimmed, std::string(color_key), position, created_at};
}

// The name is checked before the database is touched, and the lookup comes before the UPDATE
// because an UPDATE that matches no row would succeed silently. The answer is the label as read,
// with the new name put in.
TextResult<ColorLabel> rename_color_label(Connection& conn, std::int64_t label_id, std::string_view new_name) {
    auto trimmed = TRY(validate_label_name(new_name));
    auto label = TRY(existing_label(conn, label_id));
    TRY_MSG(conn.execute("UPDATE color_labels SET name = ?1 WHERE id = ?2", trimmed, label_id));
    label.name = trimmed;
    return label;
}

// Works like rename_color_label, except that the key is only accepted or refused and is stored
// exactly as given.
TextResult<ColorLabel> recolor_color_label(Connection& conn, std::int64_t label_id, std::string_view color_key) {
    TRY(models::color_label::validate_color_key(color_key));
    auto label = TRY(existing_label(conn, label_id));
    TRY_MSG(conn.execute("UPDATE color_labels SET color_key = ?1 WHERE id = ?2", color_key, label_id));
    label.color_key = std::string(color_key);
    return label;
}

TextResult<void> delete_color_label(Connection& conn, std::int64_t label_id) {
    auto removed = TRY_MSG(conn.execute("DELETE FROM color_labels WHERE id = ?1", label_id));
    // The number of deleted rows doubles as the existence test, so no lookup is needed first.
    if (removed == 0) return std::unexpected(label_not_found(label_id));
    return {};
}

// The full list is required because positions are numbered from 0: a label left out would keep its
// old position and could tie with one just assigned. The labels are read again at the end, so the
// answer shows the stored order.
TextResult<std::vector<ColorLabel>> reorder_color_labels(Connection& conn, std::span<const std::int64_t> ordered_ids) {
    if (!TRY_MSG(is_full_permutation(conn, ordered_ids))) return std::unexpected(REORDER_NEEDS_ALL);
    TRY_MSG(write_positions(conn, ordered_ids));
    return get_color_labels(conn);
}

} // namespace quillmoor::persistence::color_labels
