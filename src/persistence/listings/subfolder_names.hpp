#pragma once

// The subfolder names of a listing: collected from the folders table or from
// the paths of files below the folder, then put in the one order both plans
// give.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::persistence::listings {

// Names case-blind (full Unicode lower case, compared byte by byte), equal
// ones in byte order, each once; names beginning with '.' left out unless
// hidden entries are shown (an empty name stays).
std::vector<std::string> ordered_subfolder_names(std::vector<std::string> names, bool show_hidden);

// The first component of `path` below `below` (the folder's range start)
// when the path lies deeper than a direct child; none for a direct child.
std::optional<std::string_view> subfolder_of_path(std::string_view path, std::string_view below);

} // namespace quillmoor::persistence::listings
