#pragma once

// The content mode of "search": hits from the local content index and from
// each cloud account's provider search, merged, with every cloud source
// whose search failed listed in "cloud_errors" and a local search that gave
// no answer named in "local_error" (or, when nothing answered, a tool error).

#include <asio/awaitable.hpp>

#include "mcp/map/search_input.hpp"
#include "mcp/tools/tool_outcome.hpp"
#include "mcp/tools/tool_services.hpp"

namespace quillmoor::mcp::tools {

// Runs a validated content-mode call.
asio::awaitable<ToolOutcome> search_content(const ToolServices& services, map::SearchInput input);

} // namespace quillmoor::mcp::tools
