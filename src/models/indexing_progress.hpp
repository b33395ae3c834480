#pragma once

// The payload of the event "indexing-progress".

#include <cstdint>
#include <optional>
#include <string>

#include "models/ids.hpp"
#include "support/json.hpp"

namespace quillmoor::models {

struct IndexingProgress {
    SourceId source_id = 0;
    std::uint64_t files_discovered = 0;
    // Absent while the total is not known yet.
    std::optional<std::uint64_t> files_total;
    bool is_complete = false;
    std::optional<std::string> error;
    std::optional<std::string> current_archive;
};

// The six camelCase keys, every one always written (null when absent).
void to_json(support::json::OrderedJson& j, const IndexingProgress& progress);

} // namespace quillmoor::models
