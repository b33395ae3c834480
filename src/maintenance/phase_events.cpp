/*
 * Turns the phase structs into JSON and hands it to the emitter; ordered_json keeps keys in
 * insertion order, so the order written in each to_payload is the order that goes out.
 */
#include "maintenance/phase_events.hpp"

#include <nlohmann/json.hpp>

#include "support/events.hpp"

namespace quillmoor::persistence::deferred {

nlohmann::ordered_json to_payload(const MigrationStart& event) {
    return {{"phase", event.phase}, {"estimatedRows", event.estimated_rows}};
}

nlohmann::ordered_json to_payload(const MigrationProgress& event) {
    // A phase without a counter sends null, which keeps it apart from one whose counter stands at
    // 0.
    nlohmann::ordered_json processed = event.processed_rows ? nlohmann::ordered_json(*event.processed_rows) : nullptr;
    return {{"phase", event.phase},
            {"elapsedMs", event.elapsed_ms},
            {"estimatedRows", event.estimated_rows},
            {"processedRows", processed}};
}

nlohmann::ordered_json to_payload(const MigrationComplete& event) {
    return {{"phase", event.phase}, {"elapsedMs", event.elapsed_ms}};
}

nlohmann::ordered_json to_payload(const MigrationError& event) {
    return {{"phase", event.phase}, {"error", event.error}};
}

std::uint64_t elapsed_ms(std::chrono::nanoseconds elapsed) {
    // Tested before the cast, since a negative count turned unsigned would become a huge number.
    // 1,999,999 ns gives 1.
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void emit_ignoring_failure(events::EventEmitter& emitter, std::string_view name,
                           const nlohmann::ordered_json& payload) {
    (void)emitter.emit(name, payload);
}

} // namespace quillmoor::persistence::deferred
