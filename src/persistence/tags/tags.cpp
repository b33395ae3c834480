/*
 * Looks up, creates, renames, merges and deletes tags with SQL on the caller's connection. A name
 * for a new or renamed tag is first checked and trimmed, and the trimmed text is what gets looked
 * up and stored. The lookups share one column list and one row reader, whose orders must agree. A
 * rename to a name that another tag holds becomes a merge, which takes several writes and so runs
 * in a transaction.
 */
#include "persistence/tags/tags.hpp"

#include <optional>

#include <fmt/format.h>

#include "persistence/db/transaction.hpp"
#include "persistence/db/unix_now.hpp"
#include "persistence/tags/rows.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quillmoor::persistence::tags {

using models::tag::Tag;

namespace {

constexpr const char* TAG_NOT_FOUND = "Tag not found";

// The one tag a statement selects, or none.
DbResult<std::optional<Tag>> query_tag(Statement stmt) {
    auto has_row = TRY(stmt.step());
    if (!has_row) return std::optional<Tag>{};
    return std::optional<Tag>(TRY(tag_from_row(stmt)));
}

// The tag stored under this name; the column's NOCASE collation folds ASCII letters.
DbResult<std::optional<Tag>> find_by_name(Connection& conn, std::string_view name) {
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM tags WHERE name = ?1", TAG_COLUMNS)));
    TRY(stmt.bind_all(name));
    return query_tag(std::move(stmt));
}

// Leaving out one id keeps a tag from matching itself: under NOCASE, renaming "work" to "Work"
// would otherwise find its own row and be taken for a merge.
DbResult<std::optional<Tag>> find_other_by_name(Connection& conn, std::string_view name, std::int64_t except) {
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM tags WHERE name = ?1 AND id != ?2", TAG_COLUMNS)));
    TRY(stmt.bind_all(name, except));
    return query_tag(std::move(stmt));
}

DbResult<std::optional<Tag>> find_by_id(Connection& conn, std::int64_t id) {
    auto stmt = TRY(conn.prepare(fmt::format("SELECT {} FROM tags WHERE id = ?1", TAG_COLUMNS)));
    TRY(stmt.bind_all(id));
    return query_tag(std::move(stmt));
}

// Moves the source tag's assignments to the target and removes the source.
// Files that carry both keep the target's row; the source's is dropped.
DbResult<void> merge_into(Connection& conn, std::int64_t source_id, std::int64_t target_id) {
    // The two ids must differ, or the deletes would remove the tag with all its assignments.
    // rename_tag ensures this by excluding the tag's own id from its lookup.
    return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
        // The move must precede the delete. Merging tag 3 into 8 when file 5 carries both, the
        // update leaves (5, 3) alone because (5, 8) exists, and the delete then clears it.
        TRY(c.execute("UPDATE OR IGNORE file_tags SET tag_id = ?1 WHERE tag_id = ?2", target_id, source_id));
        TRY(c.execute("DELETE FROM file_tags WHERE tag_id = ?1", source_id));
        TRY(c.execute("DELETE FROM tags WHERE id = ?1", source_id));
        return {};
    });
}

} // namespace

DbResult<Tag> tag_from_row(const Statement& row, int first) {
    // Columns are read by position, so with first = 2 the tag comes from columns 2, 3 and 4.
    return Tag{TRY(row.get<std::int64_t>(first)), TRY(row.get<std::string>(first + 1)),
               TRY(row.get<std::int64_t>(first + 2))};
}

TextResult<std::string> validate_tag_name(std::string_view name) {
    auto checked = support::utf8::check_name(name, MAX_TAG_NAME_LENGTH);
    if (!checked && checked.error() == support::utf8::NameProblem::Empty)
        return std::unexpected("Tag name must not be empty");
    // The comma test trims the input again because checked holds no name after a failure. A
    // 150-character name with a comma is thus reported for the comma, not the length.
    if (support::utf8::trim_white_space(name).find(',') != std::string_view::npos)
        return std::unexpected("Tag name must not contain commas");
    if (!checked)
        return std::unexpected(fmt::format("Tag name exceeds maximum length of {} characters", MAX_TAG_NAME_LENGTH));
    if (support::utf8::has_control_character(*checked))
        return std::unexpected("Tag name must not contain control characters");
    return std::string(*checked);
}

TextResult<Tag> create_tag(Connection& conn, std::string_view name) {
    auto trimmed = TRY(validate_tag_name(name));
    // The stored spelling wins: creating "work" when "Work" exists answers "Work" unchanged.
    if (auto existing = TRY_MSG(find_by_name(conn, trimmed))) return *existing;
    std::int64_t created_at = unix_now();
    TRY_MSG(conn.execute("INSERT INTO tags (name, created_at) VALUES (?1, ?2)", trimmed, created_at));
    // The row id must be read before anything else is inserted on this connection.
    return Tag{conn.last_insert_rowid(), trimmed, created_at};
}

TextResult<models::tag::RenameTagResult> rename_tag(Connection& conn, models::TagId tag_id, std::string_view new_name) {
    auto trimmed = TRY(validate_tag_name(new_name));
    auto tag = TRY_MSG(find_by_id(conn, tag_id));
    if (!tag) return std::unexpected(TAG_NOT_FOUND);
    if (auto target = TRY_MSG(find_other_by_name(conn, trimmed, tag_id))) {
        TRY_MSG(merge_into(conn, tag_id, target->id));
        // The answered tag carries the target's id and spelling; the id passed in no longer
        // exists.
        return models::tag::RenameTagResult{*target, true};
    }
    TRY_MSG(conn.execute("UPDATE tags SET name = ?1 WHERE id = ?2", trimmed, tag_id));
    tag->name = trimmed;
    return models::tag::RenameTagResult{*tag, false};
}

TextResult<void> delete_tag(Connection& conn, models::TagId tag_id) {
    // The count of removed rows doubles as the existence check, so no lookup is needed first.
    auto removed = TRY_MSG(conn.execute("DELETE FROM tags WHERE id = ?1", tag_id));
    if (removed == 0) return std::unexpected(TAG_NOT_FOUND);
    return {};
}

} // namespace quillmoor::persistence::tags
