#pragma once

#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "commands/command_registry.hpp"

namespace quillmoor::commands {

// "download_cloud_file_for_preview": the local copy of a remote file in
// "preview-temp", named after the source, the remote id and the version the
// page shows ("size", "modifiedAt"). An existing copy of that version is
// answered without the catalogue or the network; a new version is fetched.
asio::awaitable<CommandOutput> download_cloud_file_for_preview(CommandCall call);

// Moves a fetched file's content to `target` through a temporary name, so a
// copy that fails part-way is never found under the copy's name, then removes
// the fetched file. Fails with "Failed to copy temp file: {}".
std::expected<void, std::string> place_preview_copy(const std::string& fetched, const std::string& target);

} // namespace quillmoor::commands
