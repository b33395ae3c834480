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

std::vector<std::string> Debouncer::take() {
    m_seen.clear();
    std::vector<std::string> paths(std::make_move_iterator(m_paths.begin()), std::make_move_iterator(m_paths.end()));
    m_paths.clear();
    return paths;
}

void Debouncer::clear() {
    m_seen.clear();
    m_paths.clear();
}

} // namespace quillmoor::platform::watch
