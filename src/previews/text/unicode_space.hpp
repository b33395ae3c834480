#pragma once

#include <string_view>

namespace quillmoor::previews::text {

// True for the code points of Unicode's White_Space property (space, tab,
// line ends, no-break space, the typographic spaces and the rest).
bool is_unicode_space(char32_t code_point);

// `text` (valid UTF-8) without leading and trailing White_Space characters.
std::string_view trim_unicode_space(std::string_view text);

// True when `text` holds nothing but White_Space characters (or nothing).
bool is_blank(std::string_view text);

} // namespace quillmoor::previews::text
