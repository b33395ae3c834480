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

// Sends every logger's records of level info and above to `file`, with the
// keep-one rule at MAX_LOG_BYTES. Replaces an earlier log file.
Result<void> open_log_file(const std::filesystem::path& file);

// The default log file: $XDG_STATE_HOME/com.quillmoor/quillmoor.log.
std::filesystem::path default_log_path();

// Writes buffered records out now.
void flush();

} // namespace quillmoor::support::log
