#pragma once

// Which source a path or a remote item belongs to, and the cloud account
// behind a source, as file operations and synchronisers ask it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/source.hpp"
#include "persistence/files/paths.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::persistence::files {

// The source a path resolved to.
struct SourceMatch {
    std::string source_name;
    // "local" from resolve_source; "cloud" or "network" from remote_source_rooted_at.
    std::string source_type;
    std::int64_t source_id = 0;
    bool operator==(const SourceMatch&) const = default;
};

// The local source that owns a file-system path: the first, in id order,
// whose real root holds the path's real location, or whose stored root the
// path text lies within. Comparisons are exact (names are case-sensitive).
// No source, or a failed read, gives none.
std::optional<SourceMatch> resolve_source(const store::Database& db, std::string_view path, MatchMode mode);

// The id of the local source whose root holds `path` (resolve_source, Within).
std::optional<std::int64_t> find_source_for_path(const store::Database& db, std::string_view path);

// The cloud or network source `source_id` when the remote item id ("", "/"
// or "root" after trimming) or the path ("" or "/cloud-source/{id}") names
// its root; none otherwise, and without a query when neither names a root.
std::optional<SourceMatch> remote_source_rooted_at(const store::Database& db, std::int64_t source_id,
                                                   std::optional<std::string_view> remote_item_id,
                                                   std::string_view path);

// The account id and provider of a cloud source; none for any other id.
// Errors read "Failed to get cloud source info: {}".
std::expected<std::optional<std::pair<std::string, models::source::CloudProvider>>, std::string>
get_cloud_source_info(const store::Database& db, std::int64_t source_id);

// The cloud source connected to this account of this provider; none when
// there is none or the read fails.
std::optional<std::int64_t> get_source_id_for_cloud_account(const store::Database& db, std::string_view account_id,
                                                            models::source::CloudProvider provider);

} // namespace quillmoor::persistence::files
