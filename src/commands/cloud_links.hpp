#pragma once

// Web links of cloud files: the page at which the provider's own site shows
// a file. A Dropbox link is put together from the path; a OneDrive link is
// the item's "webUrl", asked of Microsoft Graph.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "commands/remote_fetch.hpp"

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands::file {

// The Dropbox page of a path: the web site, "/home", then the path with
// each segment percent-encoded, so a '#', '?' or '%' in a name stays part
// of the name.
std::string dropbox_web_link(std::string_view path);

// The Graph request for an item's webUrl: the root-path form for a remote id
// that begins with "/", else the item form; the id encoded either way.
std::string onedrive_link_request(std::string_view graph_base, std::string_view remote_id);

// The link of a file of the cloud source `source_id`, or the message the
// interface shows.
asio::awaitable<std::expected<std::string, std::string>>
resolve_cloud_file_link(RemoteAccess access, std::int64_t source_id, std::string remote_id, std::string path);

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

// Adds "get_cloud_file_link".
void register_cloud_link_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
