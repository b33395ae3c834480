#pragma once

// The read gate: at most two tool calls of all connections read the
// catalogue at the same time; further calls wait their turn.

#include <asio/awaitable.hpp>

#include "mcp/async_gate.hpp"

namespace quillmoor::mcp::tools {

inline constexpr std::size_t DB_GATE_PERMITS = 2;

// The one gate of the process.
AsyncGate& db_gate();

// Waits for a permit of the read gate; it goes back when dropped.
asio::awaitable<GatePermit> db_slot();

} // namespace quillmoor::mcp::tools
