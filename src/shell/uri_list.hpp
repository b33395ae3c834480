#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::shell {

// The local paths named by a "text/uri-list" (RFC 2483) that another program
// offers in a drag: file URIs of this machine, %-escapes decoded. Comment
// lines, URIs of other schemes or hosts, and paths that are not UTF-8 text
// are left out; the order of the list is kept.
std::vector<std::string> local_paths_from_uri_list(std::string_view text);

} // namespace quillmoor::shell
