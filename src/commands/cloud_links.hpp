#pragma once

// Web links of cloud files: the page at which the provider's own site shows
// a file, put together from the path where the provider allows it, else
// asked of the provider.

#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "commands/remote_fetch.hpp"

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands::file {

// The link of a file of the cloud source `source_id`, or the message the
// interface shows.
asio::awaitable<std::expected<std::string, std::string>>
resolve_cloud_file_link(RemoteAccess access, std::int64_t source_id, std::string remote_id, std::string path);

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

// Adds "get_cloud_file_link".
void register_cloud_link_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
