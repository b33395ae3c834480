#pragma once

// Checks shared by the names users give tags and colour labels.

#include <cstddef>
#include <string_view>

namespace quillmoor::persistence::name_text {

// `text` without the Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The number of Unicode scalar values in UTF-8 `text` (not its bytes).
std::size_t scalar_count(std::string_view text);

} // namespace quillmoor::persistence::name_text
