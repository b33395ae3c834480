#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

#include "support/error.hpp"

namespace quillmoor::support::log {

// The log file's size limit: at or past it the file is deleted and started afresh.
inline constexpr std::uint64_t MAX_LOG_BYTES = 8ull * 1024 * 1024;

// The logger of one module, named by its module path
// ("quillmoor_lib::persistence::store"). Safe to call from any thread.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Sends every logger's records of level info and above to `sink` in place
// of the one installed before, and flushes them every two seconds.
void send_records_to(std::shared_ptr<spdlog::sinks::sink> sink);

// The default log file: $XDG_STATE_HOME/com.quillmoor/quillmoor.log.
std::filesystem::path default_log_path();

// Writes buffered records out now.
void flush();

} // namespace quillmoor::support::log
