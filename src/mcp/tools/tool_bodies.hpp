#pragma once

// The bodies of the six tools, each run by the tool server with decoded
// arguments. They answer a success, a tool error or a protocol error.

#include <asio/awaitable.hpp>

#include "mcp/map/browse_input.hpp"
#include "mcp/map/file_inputs.hpp"
#include "mcp/map/search_input.hpp"
#include "mcp/tools/tool_outcome.hpp"
#include "mcp/tools/tool_services.hpp"

namespace quillmoor::mcp::tools {

asio::awaitable<ToolOutcome> browse(const ToolServices& services, map::BrowseInput input);
asio::awaitable<ToolOutcome> get_file(const ToolServices& services, map::GetFileInput input);
asio::awaitable<ToolOutcome> index_overview(const ToolServices& services);
asio::awaitable<ToolOutcome> list_facets(const ToolServices& services);
asio::awaitable<ToolOutcome> open_file(const ToolServices& services, map::OpenFileInput input);
asio::awaitable<ToolOutcome> search(const ToolServices& services, map::SearchInput input);

} // namespace quillmoor::mcp::tools
