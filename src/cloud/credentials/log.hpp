#pragma once

#include <spdlog/logger.h>

namespace quillmoor::cloud::credentials {

// "quillmoor_lib::cloud::credentials". Keys are logged, values never.
spdlog::logger& logger();

} // namespace quillmoor::cloud::credentials
