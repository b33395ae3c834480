#pragma once

// Inside persistence/files/ only: the one logger of the folder's sources.

#include <memory>

#include <spdlog/logger.h>

#include "support/log.hpp"

namespace quillmoor::persistence::files {

// "quillmoor_lib::persistence::files".
inline std::shared_ptr<spdlog::logger> logger() { return support::log::get("quillmoor_lib::persistence::files"); }

} // namespace quillmoor::persistence::files
