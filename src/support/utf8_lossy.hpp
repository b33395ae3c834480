#pragma once

#include <string>
#include <string_view>

namespace quillmoor::support {

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view text);

// The bytes read as UTF-8, every invalid sequence replaced by U+FFFD: the
// form in which paths reach the interface and the catalogue.
std::string lossy_utf8(std::string_view text);

} // namespace quillmoor::support
