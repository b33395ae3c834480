#pragma once

#include <string>

namespace quillmoor::support {

// Unicode lower case of valid UTF-8; other text is lowered in ASCII only,
// byte for byte, so nothing is lost.
std::string lower_case(const std::string& text);

} // namespace quillmoor::support
