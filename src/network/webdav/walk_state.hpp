#pragma once

// The cursor of a WebDAV enumeration cut into chunks, stored as the source's
// delta token between two enumerate calls.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "network/types/error.hpp"
#include "support/json.hpp"

namespace quillmoor::network::webdav {

// The cursor format this build writes and reads.
inline constexpr std::uint8_t WALK_STATE_VERSION = 1;

struct FrontierEntry {
    std::string path;
    // What the walk compares against its depth limit.
    std::uint64_t depth = 0;
    bool operator==(const FrontierEntry&) const = default;
};

struct WalkState {
    std::uint8_t version = WALK_STATE_VERSION;
    // Folders still to visit, in queue order.
    std::vector<FrontierEntry> frontier;
    // Subtrees verified unchanged by their ETags during this walk.
    std::vector<std::string> retained;
    // An ETag-pruned descent rather than a full walk.
    bool pruned = false;

    bool operator==(const WalkState&) const = default;

    // An object read key by key ("version" and "frontier" required, other
    // keys skipped, a repeated key refused) or an array of two to four values in field order.
    static support::json::DecodeResult<WalkState> from_json_text(std::string_view text);
};

// {"version", "frontier", "retained", "pruned"}, all four always present.
void to_json(support::json::OrderedJson& j, const WalkState& state);

// The stored cursor as the connector accepts it: unreadable text is Other
// "Invalid WebDAV walk cursor: {}", another version Other
// "Unsupported WebDAV walk cursor version {} (expected 1)".
types::Result<WalkState> read_walk_cursor(std::string_view token);

} // namespace quillmoor::network::webdav
