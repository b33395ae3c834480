#pragma once

#include <optional>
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

} // namespace quillmoor::archives
