#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include <spdlog/logger.h>

namespace quillmoor::indexer::walker {

// Per-entry messages of one kind stop after this many; the count goes on.
inline constexpr std::uint64_t SKIP_MESSAGE_LIMIT = 50;

// The logger of every walker message.
spdlog::logger& walker_log();

// Logs, once per kind, that further per-entry messages of the kind are suppressed.
void log_skip_suppression_notice(std::string_view kind);

// One kind of skipped entry ("unreadable", "unclassified", "invalid name"),
// counted by every worker without a lock.
class SkipCounter {
public:
    explicit SkipCounter(std::string_view kind) : m_kind(kind) {}

    // Counts one entry; the value before the addition decides whether `message`
    // is logged (the first 50), the suppression notice (the 51st) or nothing.
    template <class MakeMessage> void count(MakeMessage make_message) {
        auto before = m_count.fetch_add(1, std::memory_order_relaxed);
        if (before < SKIP_MESSAGE_LIMIT)
            walker_log().warn("{}", make_message());
        else if (before == SKIP_MESSAGE_LIMIT)
            log_skip_suppression_notice(m_kind);
    }

    std::uint64_t value() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::string_view m_kind;
    std::atomic<std::uint64_t> m_count{0};
};

} // namespace quillmoor::indexer::walker
