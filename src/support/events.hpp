#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::events {

// The event that tells the interface a source's stored file count.
inline constexpr const char* SOURCE_COUNTS_CHANGED = "source-counts-changed";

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

// Reads the source's stored file count on a pooled connection and emits
// "source-counts-changed" {"sourceId", "fileCount"}. Never fails: a missing
// source or a failed read emits nothing and is logged at debug level, and the
// emit's own failure is ignored.
void emit_source_count(EventEmitter& emitter, const persistence::store::Database& db, std::int64_t source_id);

} // namespace quillmoor::events
