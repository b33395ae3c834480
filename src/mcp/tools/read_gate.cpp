/*
 * Lends out permits from a single lazily built gate.
 */
#include "mcp/tools/read_gate.hpp"

namespace quillmoor::mcp::tools {

AsyncGate& db_gate() {
    // Constructed once, even when first calls race.
    static AsyncGate gate(DB_GATE_PERMITS);
    return gate;
}

asio::awaitable<GatePermit> db_slot() { return db_gate().acquire(); }

} // namespace quillmoor::mcp::tools
