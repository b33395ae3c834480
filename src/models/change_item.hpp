#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmoor::models::change_item {

// One remote change of a batch, as a cloud client or a share connector
// reports it. Paths run from the remote root with '/' separators.
struct ChangeItem {
    std::string remote_id;
    std::string name;
    std::string path;
    std::optional<std::string> mime_type;
    // Bytes.
    std::optional<std::int64_t> size;
    // Unix seconds.
    std::optional<std::int64_t> modified_at;
};

} // namespace quillmoor::models::change_item
