#pragma once

// What the tools reach besides their arguments: copies of the shared
// services, handed from the server to every connection's tool server.

#include <string>

#include "persistence/db/database.hpp"
#include "support/runtime.hpp"

namespace quillmoor::mcp::tools {

struct ToolServices {
    persistence::store::Database db;
    // The runtime the server runs on; catalogue reads go to its blocking pool.
    support::Runtime* runtime = nullptr;
    // The application version, as announced in the endpoint file.
    std::string version;
};

} // namespace quillmoor::mcp::tools
