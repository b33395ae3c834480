#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::models::change_item {

// One remote change of a batch, as a cloud client or a share connector
// reports it. Paths run from the remote root with '/' separators. A deleted
// item needs only remote_id and path.
struct ChangeItem {
    std::string remote_id;
    std::string name;
    std::string path;
    std::optional<std::string> mime_type;
    // Bytes.
    std::optional<std::int64_t> size;
    // Unix seconds.
    std::optional<std::int64_t> modified_at;
    bool is_folder = false;
    bool deleted = false;
    // The provider compares paths without regard to letter case (Dropbox),
    // so a deletion may name a stored path in another case.
    bool case_blind = false;
};

// One batch of a share connector's enumeration.
struct ChangeSet {
    // In listing order.
    std::vector<ChangeItem> changes;
    // Folders verified unchanged and not listed again, whose catalogue rows
    // the caller keeps; "" is the source root. Only in the last batch.
    std::vector<std::string> retained;
    // Our own temporary upload objects met in the listing, never catalogued:
    // leftovers of uploads cut short, for the caller to remove.
    std::vector<std::string> leftovers;
    // The connector's position, present exactly when has_more is set.
    std::optional<std::string> cursor;
    bool has_more = false;
};

} // namespace quillmoor::models::change_item
