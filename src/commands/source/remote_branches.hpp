#pragma once

// Network shares in this build: their synchronisation and the connector
// registry are not here yet, so the commands that would start or stop
// their work answer with a failure, never with a success that did nothing.

#include <string>

#include "models/source.hpp"

namespace quillmoor::commands::source {

inline constexpr const char* SYNC_ALREADY_IN_PROGRESS = "Sync already in progress";

// The failure of a command that would synchronise a remote source: "Sync
// already in progress" while it is syncing; otherwise, for a share, the
// registry's "Unknown network protocol: {}" (no connector is registered),
// and for a cloud account that cloud synchronisation is not available.
std::string remote_sync_refusal(const models::source::Source& source);

// The failure of "remove_source" for a remote source, which would leave its
// secrets behind.
std::string remote_removal_refusal(const models::source::Source& source);

} // namespace quillmoor::commands::source
