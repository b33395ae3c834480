#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "models/ids.hpp"
#include "models/source.hpp"
#include "support/json.hpp"

namespace quillmoor::operations::types {

// Where a copy or move places its items, tagged by "type": "local",
// "cloud" or "network". Unknown keys inside a variant are ignored.
struct Destination {
    struct Local {
        std::string path;
    };
    struct Cloud {
        std::string account_id;
        std::string folder_id;
        std::string folder_path;
        models::source::CloudProvider provider = models::source::CloudProvider::OneDrive;
    };
    struct Network {
        models::SourceId source_id = 0;
        std::string folder_path;
    };

    std::variant<Local, Cloud, Network> kind;

    const Local* local() const { return std::get_if<Local>(&kind); }

    static support::json::DecodeResult<Destination> decode(const support::json::Json& value);
};

void to_json(support::json::OrderedJson& j, const Destination& destination);

} // namespace quillmoor::operations::types
