#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmoor::events {

// Where long-running jobs send named events for the interface. The desktop
// application handle implements it; tests use a recording sink.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;

    // Sends `payload` as event `name` to every window and listener. May be
    // called from any thread; never waits for the interface.
    virtual std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

// Accepts ASCII letters, digits, '-', '/', ':' and '_'; otherwise the refusal text.
std::expected<void, std::string> check_event_name(std::string_view name);

} // namespace quillmoor::events
