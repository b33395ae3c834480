#pragma once

namespace quillmoor {

// Starts the desktop application and returns the process status when it ends.
int run(int argc, char** argv);

// Relays an assistant's stdio session to the running application's MCP server.
int run_mcp_relay();

} // namespace quillmoor
