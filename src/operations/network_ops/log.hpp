#pragma once

// Inside operations/network_ops/ only: the one logger of the folder's sources.

#include <memory>

#include <spdlog/logger.h>

#include "support/log.hpp"

namespace quillmoor::operations::network_ops {

// "quillmoor_lib::operations::network_ops".
inline std::shared_ptr<spdlog::logger> logger() { return support::log::get("quillmoor_lib::operations::network_ops"); }

} // namespace quillmoor::operations::network_ops
