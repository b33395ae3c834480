#pragma once

// Inside mcp/server/ only: the one logger of the folder's sources.

#include <memory>

#include <spdlog/logger.h>

#include "support/log.hpp"

namespace quillmoor::mcp::server {

// "quillmoor_lib::mcp::server".
inline std::shared_ptr<spdlog::logger> logger() { return support::log::get("quillmoor_lib::mcp::server"); }

} // namespace quillmoor::mcp::server
