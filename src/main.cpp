// Process entry: "--mcp" anywhere on the command line runs the MCP stdio
// relay; anything else starts the desktop application.
#include <cstring>

#include "shell/run.hpp"

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--mcp") == 0) return quillmoor::run_mcp_relay();
    return quillmoor::run(argc, argv);
}
