/*
 * Gathers formatted log records in memory and appends them to a single file whose size is kept
 * within a limit by starting over. Records pass from sink_it_ through format_line into the buffer,
 * and flush_ writes the buffer out, deleting the file first when the new bytes would not fit. The
 * spdlog base class holds the mutex around sink_it_ and flush_, so the destructor must lock it
 * itself.
 */
#include "platform/log_file_sink.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/dirs.hpp"
#include "support/log.hpp"

namespace quillmoor::platform::log {

namespace {

constexpr std::size_t BUFFER_FLUSH_BYTES = 64 * 1024;

std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    // Covers both err and critical.
    default: return "ERROR";
    }
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

KeepOneFileSink::KeepOneFileSink(std::filesystem::path path, std::uint64_t max_bytes)
    : m_path(std::move(path)), m_max_bytes(max_bytes) {
    struct stat st {};
    // A file already at the limit is removed at startup; a missing one makes stat fail and counts
    // as not too big.
    bool too_big = ::stat(m_path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= m_max_bytes;
    if (too_big) ::unlink(m_path.c_str());
    reopen(false);
}

KeepOneFileSink::~KeepOneFileSink() {
    std::lock_guard lock(mutex_);
    flush_();
    if (m_fd >= 0) ::close(m_fd);
}

bool KeepOneFileSink::reopen(bool truncate) {
    if (m_fd >= 0) ::close(m_fd);
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0);
    m_fd = ::open(m_path.c_str(), flags, 0644);
    struct stat st {};
    // O_APPEND continues an existing file, so the count starts from its present size, not from
    // zero.
    m_size = (m_fd >= 0 && ::fstat(m_fd, &st) == 0) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return m_fd >= 0;
}

std::string KeepOneFileSink::format_line(const spdlog::details::log_msg& msg) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(msg.time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                       std::string_view(msg.logger_name.data(), msg.logger_name.size()), level_name(msg.level),
                       std::string_view(msg.payload.data(), msg.payload.size()));
}

void KeepOneFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    m_buffer += format_line(msg);
    if (m_buffer.size() >= BUFFER_FLUSH_BYTES) flush_();
}

void KeepOneFileSink::flush_() {
    if (m_buffer.empty()) return;
    // With a limit of 100 and 80 bytes in the file, a buffer of 20 still fits, while 30 starts a
    // new file. An empty file takes a buffer of any size.
    if (m_size > 0 && m_size + m_buffer.size() > m_max_bytes) {
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
            m_buffer.clear(); // the records of this flush are lost; logging goes on
            throw spdlog::spdlog_ex("failed to delete full log file", errno);
        }
        reopen(true);
    }
    // A file that could not be opened earlier is tried again at each flush that has records; while
    // that fails, they are dropped so the buffer cannot grow without end.
    if (m_fd < 0 && !reopen(false)) {
        m_buffer.clear();
        return;
    }
    if (write_all(m_fd, m_buffer)) m_size += m_buffer.size();
    m_buffer.clear();
}

support::Result<void> open_log_file(const std::filesystem::path& file) {
    TRY(support::dirs::ensure_dir(file.parent_path()));
    support::log::send_records_to(std::make_shared<KeepOneFileSink>(file, support::log::MAX_LOG_BYTES));
    return {};
}

} // namespace quillmoor::platform::log
