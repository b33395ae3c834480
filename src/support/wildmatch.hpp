#pragma once

#include <string_view>

namespace quillmoor::support {

// Whether "*" and "?" may match "/" (Anywhere) or stop at it (PathSegments,
// where a "**" between slashes spans folders).
enum class SlashRule { Anywhere, PathSegments };

// Matches text against a shell glob with the dialect of gitignore files:
// "*", "?", "[...]" with ranges, "!"/"^" negation and [:class:] names,
// "\" escaping the next character, and "**" spanning folders. A malformed
// glob (an unclosed "[", a trailing "\") matches nothing. Case-sensitive.
bool wildmatch(std::string_view pattern, std::string_view text, SlashRule rule);

} // namespace quillmoor::support
