#pragma once

// The tag store: the SQL over `tags` and `file_tags`. Every function runs on
// the connection its caller hands in: reads on a pooled read-only
// connection, writes on the writer under its lock (store.hpp). Functions
// that fail with a plain message answer a text; the others the DbError.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/ids.hpp"
#include "models/tag.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::tags {

template <class T> using TextResult = std::expected<T, std::string>;

inline constexpr std::size_t MAX_TAG_NAME_LENGTH = 100;

// The trimmed name, or why it cannot name a tag (empty, a comma, too long).
TextResult<std::string> validate_tag_name(std::string_view name);

// The tag with this name (letter case aside) when there is one, else a new one.
TextResult<models::tag::Tag> create_tag(Connection& conn, std::string_view name);
// Renames the tag; when another tag has the new name, merges this one into it.
TextResult<models::tag::RenameTagResult> rename_tag(Connection& conn, models::TagId tag_id, std::string_view new_name);
// Deletes the tag and, by cascade, its assignments; "Tag not found" when none has the id.
TextResult<void> delete_tag(Connection& conn, models::TagId tag_id);

// Gives every listed file every listed tag, in one transaction: all or nothing.
DbResult<void> apply_tags(Connection& conn, std::span<const models::FileId> file_ids,
                          std::span<const models::TagId> tag_ids);
// Takes every listed tag off every listed file, in one transaction.
DbResult<void> remove_tags(Connection& conn, std::span<const models::FileId> file_ids,
                           std::span<const models::TagId> tag_ids);

// Every tag, by name (ASCII letter case aside).
DbResult<std::vector<models::tag::Tag>> get_tags(Connection& conn);
// Every tag with its number of files (0 included), by name.
DbResult<std::vector<models::tag::TagWithCount>> get_tags_with_counts(Connection& conn);
// The tags of each listed file that has any, each list by name.
DbResult<std::map<models::FileId, std::vector<models::tag::Tag>>>
get_file_tags(Connection& conn, std::span<const models::FileId> file_ids);

// The interface's remembered tag-filter mode, as stored; "or" when none can be read.
std::string get_tag_filter_mode(Connection& conn);
// Stores the mode text as given.
DbResult<void> set_tag_filter_mode(Connection& conn, std::string_view mode);

// The tag assignments of a source's files, by path, to bring back after a re-index.
DbResult<std::vector<models::tag::TagMapping>> save_tag_mappings_for_source(Connection& conn, std::int64_t source_id);
// Puts saved assignments back on the files that still exist at their paths,
// in one transaction. Pairs whose tag was deleted since the save are skipped
// and logged, so the others are not lost with them.
DbResult<void> restore_tag_mappings_for_source(Connection& conn, std::int64_t source_id,
                                               std::span<const models::tag::TagMapping> mappings);

} // namespace quillmoor::persistence::tags
