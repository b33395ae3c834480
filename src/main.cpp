// Process entry: "--mcp" anywhere on the command line runs only the MCP stdio
// relay (no window, no catalogue); anything else starts the desktop application.
#include <cstring>

#include "mcp/proxy/proxy.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--mcp") == 0) return quillmoor::mcp::proxy::run();
    return quillmoor::run(argc, argv);
}
