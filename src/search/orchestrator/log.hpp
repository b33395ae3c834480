#pragma once

// Inside search/orchestrator/ only: the one logger of the folder's sources.

#include <memory>

#include <spdlog/logger.h>

#include "support/log.hpp"

namespace quillmoor::search::orchestrator {

// "quillmoor_lib::search::orchestrator".
inline std::shared_ptr<spdlog::logger> logger() { return support::log::get("quillmoor_lib::search::orchestrator"); }

} // namespace quillmoor::search::orchestrator
