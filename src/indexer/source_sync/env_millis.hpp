#pragma once

#include <chrono>
#include <optional>

namespace quillmoor::indexer::source_sync {

// A test pause read from an environment variable: a decimal number of
// milliseconds (an optional "+", then digits only, within 64 bits) above 0.
// Unset, unreadable, 0 or anything else means no pause.
std::optional<std::chrono::milliseconds> pause_from_env(const char* variable);

// The same rule for one value (null: unset).
std::optional<std::chrono::milliseconds> parse_pause_millis(const char* value);

} // namespace quillmoor::indexer::source_sync
