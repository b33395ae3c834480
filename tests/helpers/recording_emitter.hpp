#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/events.hpp"

namespace quillmoor::testing {

// An event sink that keeps every event it is given, in order, for assertions.
class RecordingEmitter final : public events::EventEmitter {
public:
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };

    std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override;

    std::vector<Event> events() const;
    // Called with each event as it is emitted, on the emitting thread, before
    // it is kept (for what a test must read at that moment).
    void on_emit(std::function<void(const Event&)> watcher);
    std::vector<std::string> names() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    std::function<void(const Event&)> m_watcher;
};

} // namespace quillmoor::testing
