#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

#include "support/error.hpp"

namespace quillmoor::platform::log {

// One log file that is never rotated into dated copies: when a flush would
// carry a non-empty file past `max_bytes`, the file is deleted and begun anew.
// A flush is always written whole, even into an empty file.
class KeepOneFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    KeepOneFileSink(std::filesystem::path path, std::uint64_t max_bytes);
    ~KeepOneFileSink() override;

    // Formats one record as "[date][time][target][LEVEL] message" in UTC.
    static std::string format_line(const spdlog::details::log_msg& msg);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    bool reopen(bool truncate);

    std::filesystem::path m_path;
    std::uint64_t m_max_bytes;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_buffer;
};

// Sends every logger's records of level info and above to `file`, with the
// keep-one rule at support::log::MAX_LOG_BYTES. Replaces an earlier log file.
support::Result<void> open_log_file(const std::filesystem::path& file);

} // namespace quillmoor::platform::log
