#pragma once

// Inside operations/local/ only: the one logger of the folder's sources.

#include <memory>

#include <spdlog/logger.h>

#include "support/log.hpp"

namespace quillmoor::operations::local {

// "quillmoor_lib::operations::local".
inline std::shared_ptr<spdlog::logger> logger() { return support::log::get("quillmoor_lib::operations::local"); }

} // namespace quillmoor::operations::local
