#pragma once

// The payloads with which every long catalogue job reports its phases
// (deferred migrations, source removal, compaction). Keys and their order are
// what the interface's migration overlay reads.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::persistence::deferred {

inline constexpr const char* MIGRATION_START = "migration-start";
inline constexpr const char* MIGRATION_PROGRESS = "migration-progress";
inline constexpr const char* MIGRATION_COMPLETE = "migration-complete";
inline constexpr const char* MIGRATION_ERROR = "migration-error";

// "migration-start": {"phase", "estimatedRows"}.
struct MigrationStart {
    std::string phase;
    std::int64_t estimated_rows = 0;
};

// "migration-progress": {"phase", "elapsedMs", "estimatedRows", "processedRows"}.
struct MigrationProgress {
    std::string phase;
    std::uint64_t elapsed_ms = 0;
    std::int64_t estimated_rows = 0;
    std::optional<std::uint64_t> processed_rows;
};

// "migration-complete": {"phase", "elapsedMs"}.
struct MigrationComplete {
    std::string phase;
    std::uint64_t elapsed_ms = 0;
};

// "migration-error": {"phase", "error"}.
struct MigrationError {
    std::string phase;
    std::string error;
};

nlohmann::ordered_json to_payload(const MigrationStart& event);
nlohmann::ordered_json to_payload(const MigrationProgress& event);
nlohmann::ordered_json to_payload(const MigrationComplete& event);
nlohmann::ordered_json to_payload(const MigrationError& event);

// Whole milliseconds of a duration, rounded down; negative durations give 0.
std::uint64_t elapsed_ms(std::chrono::nanoseconds elapsed);

// Emits one phase event; a failure to emit is ignored, the job goes on.
void emit_ignoring_failure(events::EventEmitter& emitter, std::string_view name, const nlohmann::ordered_json& payload);

} // namespace quillmoor::persistence::deferred
