#pragma once

// The texts assistants read: the server's instructions and each tool's
// description. They travel in "initialize" and "tools/list" answers, so every
// byte is part of what clients see.

#include <string_view>

namespace quillmoor::mcp::tools {

extern const std::string_view INSTRUCTIONS;

extern const std::string_view BROWSE_DESCRIPTION;
extern const std::string_view GET_FILE_DESCRIPTION;
extern const std::string_view INDEX_OVERVIEW_DESCRIPTION;
extern const std::string_view LIST_FACETS_DESCRIPTION;
extern const std::string_view OPEN_FILE_DESCRIPTION;
extern const std::string_view SEARCH_DESCRIPTION;

} // namespace quillmoor::mcp::tools
