#pragma once

// The error of one synchronisation run of a network source.

#include <string>
#include <variant>

#include "network/types/error.hpp"

namespace quillmoor::network::sync {

struct SyncCancelled {
    bool operator==(const SyncCancelled&) const = default;
};

// A catalogue failure during the run, with the database's text.
struct SyncDatabaseError {
    std::string message;
    bool operator==(const SyncDatabaseError&) const = default;
};

// Cancelled, a share failure, or a catalogue failure.
struct NetworkSyncError {
    std::variant<SyncCancelled, types::NetworkError, SyncDatabaseError> cause;

    static NetworkSyncError cancelled() { return {SyncCancelled{}}; }
    static NetworkSyncError network(types::NetworkError error) { return {std::move(error)}; }
    static NetworkSyncError database(std::string message) { return {SyncDatabaseError{std::move(message)}}; }

    // "Sync cancelled", the share error's own text, or "Database error: {}".
    std::string display() const;
    bool operator==(const NetworkSyncError&) const = default;
};

} // namespace quillmoor::network::sync
