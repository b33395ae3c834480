#pragma once

// What the source commands do for a network share: start a synchronisation
// (on demand, refresh, full resynchronisation, new ignore patterns) through
// the network course, and release the share before it is removed.

#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "commands/source/local_course.hpp"
#include "models/source.hpp"

#include "commands/command_registry.hpp"

namespace quillmoor::commands::source {

// "Sync already in progress", the registry's text for an unknown protocol,
// or a catalogue failure; otherwise the run has been started. A full
// resynchronisation or a pattern change forgets the cursor first (the
// patterns themselves are stored by the caller). Whatever fails after
// "syncing" was claimed sets the status back, so no source is left stuck.
std::expected<void, std::string> start_network_course(const CommandCall& call, const models::source::Source& source,
                                                      CourseKind kind);

// Cancels the share's running synchronisation and waits until it has
// stopped writing, asks the connector to disconnect, then deletes the
// share's secrets.
asio::awaitable<std::expected<void, std::string>> release_network_source(CommandCall call,
                                                                         models::source::Source source);

} // namespace quillmoor::commands::source
