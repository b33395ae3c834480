#pragma once

// The preference reads and writes that start-up makes before any command runs.

#include <cstdint>
#include <expected>
#include <string>

#include "models/global_hotkey.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::settings {

// The stored show-window hotkey, or the platform default when the key has no
// value; fails on a pool failure or a stored text that is not a definition.
std::expected<global_shortcut::GlobalHotkeyDef, std::string> read_global_hotkey(const persistence::store::Database& db);

// The hotkey start-up registers: the stored one, or the platform default on
// any failure of the read, silently.
global_shortcut::GlobalHotkeyDef startup_global_hotkey(const persistence::store::Database& db);

// The stored sync interval in minutes, or 10 when the key has no value or
// does not parse; no range is applied. Fails only on a pool failure.
std::expected<std::uint32_t, std::string> read_sync_interval_minutes(const persistence::store::Database& db);

// The period the sync scheduler starts with, in seconds: the stored minutes
// clamped to 5..60 (a stored 0 would stop its timer), 10 minutes when the
// read fails.
std::uint64_t startup_sync_period_seconds(const persistence::store::Database& db);

// Test mode marks the first run as done unless a row exists; a failure is
// ignored without a log line.
void mark_first_run_completed_for_test_mode(const persistence::store::Database& db);

} // namespace quillmoor::commands::settings
