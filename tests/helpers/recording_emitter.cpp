#include "helpers/recording_emitter.hpp"

namespace quillmoor::testing {

std::expected<void, std::string> RecordingEmitter::emit(std::string_view name, const nlohmann::ordered_json& payload) {
    if (auto ok = events::check_event_name(name); !ok) return ok;
    std::lock_guard lock(m_mutex);
    m_events.push_back({std::string(name), payload});
    return {};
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
