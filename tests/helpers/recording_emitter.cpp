/*
 * Checks, shows and stores events for tests. One mutex guards both the stored events and the
 * watcher, and the readers hand out copies, so a test can go on using a result while other threads
 * emit.
 */
#include "helpers/recording_emitter.hpp"

namespace quillmoor::testing {

std::expected<void, std::string> RecordingEmitter::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    // An event with a refused name reaches neither the watcher nor the list.
    if (auto ok = events::check_event_name(name); !ok) return ok;
    Event event{std::string(name), payload};
    std::function<void(const Event&)> watcher;
    {
        std::lock_guard lock(m_mutex);
        // The watcher is copied and then called without the lock, so it may itself call events()
        // or on_emit(); the mutex is not recursive and would deadlock otherwise.
        watcher = m_watcher;
    }
    if (watcher) watcher(event);
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    return {};
}

// Replaces the previous watcher; an empty function removes it.
void RecordingEmitter::on_emit(std::function<void(const Event&)> watcher) {
    std::lock_guard lock(m_mutex);
    m_watcher = std::move(watcher);
}

std::vector<RecordingEmitter::Event> RecordingEmitter::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::string> RecordingEmitter::names() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& e : m_events) out.push_back(e.name);
    return out;
}

void RecordingEmitter::clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

} // namespace quillmoor::testing
