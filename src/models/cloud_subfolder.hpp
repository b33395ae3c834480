#pragma once

// One subfolder of a listed cloud or network folder.

#include <string>

#include "support/json.hpp"

namespace quillmoor::models {

struct CloudSubfolder {
    std::string name;
    // The subfolder's path in its source.
    std::string id;
};

// {"name", "id"}, both always written.
void to_json(support::json::OrderedJson& j, const CloudSubfolder& folder);

} // namespace quillmoor::models
