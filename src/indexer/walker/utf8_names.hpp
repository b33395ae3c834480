#pragma once

#include <string>
#include <string_view>

namespace quillmoor::indexer::walker {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF). Names that fail this are skipped, never converted.
bool is_valid_utf8(std::string_view text);

// Unicode simple lower-casing of valid UTF-8 text.
std::string to_lower_utf8(std::string_view text);

} // namespace quillmoor::indexer::walker
