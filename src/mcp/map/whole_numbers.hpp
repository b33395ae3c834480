#pragma once

// Tool arguments read with JSON Schema's idea of an integer: a number with
// no fractional part is one, however it was written (16, 16.0, 1.6e1).

#include "support/json.hpp"

namespace quillmoor::mcp::map {

// Turns every float in `value` (members and list items at any depth) that is
// whole and fits a 64-bit integer into that integer, so the argument
// records' strict integer decoding accepts it. Fractions and numbers beyond
// 64 bits stay floats and keep their decoding errors.
void whole_numbers_as_integers(support::json::Json& value);

} // namespace quillmoor::mcp::map
