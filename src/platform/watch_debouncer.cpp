#include "platform/watch_debouncer.hpp"

#include <algorithm>

namespace quillmoor::platform::watch {

void Debouncer::add(std::string path, Clock::time_point now) {
    if (m_paths.empty()) m_first = now;
    m_last = now;
    if (m_seen.contains(path)) return;
    m_paths.push_back(std::move(path));
    m_seen.insert(m_paths.back());
}

std::optional<Clock::time_point> Debouncer::deadline() const {
    if (m_paths.empty()) return std::nullopt;
    if (m_paths.size() >= m_timing.max_batch) return m_last;
    return std::min(m_last + m_timing.quiet, m_first + m_timing.max_wait);
}

bool Debouncer::due(Clock::time_point now) const {
    auto when = deadline();
    return when && now >= *when;
}

// The oldest paths, at most a full batch; the rest wait for the next one,
// which is due by the same rules (counted from the same first path).
std::vector<std::string> Debouncer::take() {
    std::size_t count = std::min(m_paths.size(), std::max<std::size_t>(m_timing.max_batch, 1));
    std::vector<std::string> paths;
    paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        m_seen.erase(m_paths.front()); // before the move: the key views this string
        paths.push_back(std::move(m_paths.front()));
        m_paths.pop_front();
    }
    return paths;
}

void Debouncer::clear() {
    m_seen.clear();
    m_paths.clear();
}

} // namespace quillmoor::platform::watch
