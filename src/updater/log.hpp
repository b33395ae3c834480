#pragma once

// Inside updater/ only: the one logger of the folder's sources.

#include <memory>

#include <spdlog/logger.h>

#include "support/log.hpp"

namespace quillmoor::updater {

// "quillmoor_lib::updater".
inline std::shared_ptr<spdlog::logger> logger() { return support::log::get("quillmoor_lib::updater"); }

} // namespace quillmoor::updater
