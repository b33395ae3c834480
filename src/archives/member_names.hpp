#pragma once

#include <optional>
#include <string>
#include <string_view>

// How names are read from paths inside and of archives. Only '/' separates:
// '\' is an ordinary name character.
namespace quillmoor::archives {

// The last component of `path` that is not ".", trailing separators ignored
// ("a/b/" and "a/b/." give "b"); none when there is no such component or it is "..".
std::optional<std::string_view> member_name(std::string_view path);

// The text after the last "." of a name: none when the name has no ".", when
// its only "." leads it (".DS_Store"), or for ".."; empty for a name ending in ".".
std::optional<std::string_view> name_extension(std::string_view name);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

} // namespace quillmoor::archives
