#pragma once

#include <string>

#include <gio/gio.h>

#include "search/provider/provider_status.hpp"

namespace quillmoor::search::tracker {

// Tracker's files miner on the session bus: the service the index is read from.
inline constexpr const char* MINER_BUS_NAME = "org.freedesktop.Tracker3.Miner.Files";
inline constexpr const char* MINER_OBJECT_PATH = "/org/freedesktop/Tracker3/Miner/Files";

// True when the files miner answers a ping on `bus`; otherwise false with
// the reason in `why_not`. Asking never starts the miner, and the wait is
// bounded by a few seconds.
bool miner_answers(GDBusConnection* bus, std::string& why_not);

// Ready when the files miner answers on `bus`; Degraded when it is installed
// there but does not answer; Unavailable when the bus cannot start it at all.
// Asking never starts the miner. Blocks for at most a few seconds.
provider::ProviderStatus miner_health(GDBusConnection* bus);

} // namespace quillmoor::search::tracker
