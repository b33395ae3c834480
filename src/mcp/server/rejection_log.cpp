/*
 * Limits rejection warnings by reason and interval: note() logs or counts, and a timer or the
 * destructor writes the summary. Both work on the same counters under one mutex.
 */
#include "mcp/server/rejection_log.hpp"

#include <fmt/format.h>

#include "mcp/server/log.hpp"

namespace quillmoor::mcp::server {

RejectionLog::RejectionLog(asio::any_io_executor executor, std::chrono::milliseconds interval)
    : m_timer(std::move(executor)), m_interval(interval) {}

RejectionLog::~RejectionLog() {
    std::lock_guard lock(m_mutex);
    summarise_locked();
}

// The interval starts with the first rejection after a quiet one, so a
// single rejection now and then is logged whole, as before.
void RejectionLog::note(std::string_view reason) {
    std::lock_guard lock(m_mutex);
    if (!m_interval_open) {
        m_interval_open = true;
        m_timer.expires_after(m_interval);
        // The log must be owned by a shared_ptr, or the weak pointer is empty and the interval
        // never closes. Holding it weakly keeps a pending timer from extending the log's life.
        m_timer.async_wait([weak = weak_from_this()](std::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock()) {
                std::lock_guard relock(self->m_mutex);
                self->summarise_locked();
            }
        });
    }
    auto counted = m_counted.find(reason);
    if (counted == m_counted.end()) {
        // Starts at 0 because this rejection gets its own line: five of one reason give one line,
        // then "4 more".
        m_counted.emplace(std::string(reason), 0);
        logger()->warn("MCP connection rejected: {}", reason);
        return;
    }
    ++counted->second;
}

// The caller must hold m_mutex.
void RejectionLog::summarise_locked() {
    std::size_t more = 0;
    std::string reasons;
    for (const auto& [reason, count] : m_counted) {
        if (count == 0) continue;
        more += count;
        reasons += fmt::format("{}{} {}", reasons.empty() ? "" : ", ", reason, count);
    }
    if (more > 0)
        logger()->warn("MCP connections rejected: {} more in the last {:g} s ({})", more, m_interval.count() / 1000.0,
                       reasons);
    m_counted.clear();
    m_interval_open = false;
}

} // namespace quillmoor::mcp::server
