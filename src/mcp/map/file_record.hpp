#pragma once

// One file as the tools return it: the catalogue record, then its tags and
// its colour label.

#include <optional>
#include <vector>

#include "models/color_label.hpp"
#include "models/indexed_file.hpp"
#include "models/tag.hpp"
#include "support/json.hpp"

namespace quillmoor::mcp::map {

struct FileRecord {
    models::indexed_file::IndexedFile file;
    std::vector<models::tag::Tag> tags; // by name, as the catalogue gives them
    std::optional<models::color_label::ColorLabel> label;
};

// The twelve file keys, then "tags" ([{"id", "name"}]) and "label"
// ({"id", "name", "colorKey"} or null).
support::json::OrderedJson to_json(const FileRecord& record);

} // namespace quillmoor::mcp::map
