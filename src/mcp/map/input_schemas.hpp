#pragma once

// The JSON Schemas of the tools' inputs, as "tools/list" publishes them.
// Their descriptions are read by assistants and are part of the interface.

#include "support/json.hpp"

namespace quillmoor::mcp::map {

const support::json::OrderedJson& search_input_schema();
const support::json::OrderedJson& browse_input_schema();
const support::json::OrderedJson& get_file_input_schema();
const support::json::OrderedJson& open_file_input_schema();
// The schema of a tool without inputs: an object with no properties.
const support::json::OrderedJson& empty_input_schema();

} // namespace quillmoor::mcp::map
