#pragma once

// Inside archives/ only: the loggers of the folder's sources, one per module.

#include <memory>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "support/log.hpp"

namespace quillmoor::archives {

// "quillmoor_lib::archives::{module}".
inline std::shared_ptr<spdlog::logger> logger(std::string_view module) {
    return support::log::get(fmt::format("quillmoor_lib::archives::{}", module));
}

} // namespace quillmoor::archives
