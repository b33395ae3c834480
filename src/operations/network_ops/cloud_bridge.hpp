#pragma once

// The cloud side of transfers between a cloud drive and a share.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "operations/network_ops/file_copy.hpp"

namespace quillmoor::operations::network_ops {

// Downloads a cloud file of the catalogue into `dir` (the caller's staging
// folder) and answers its path there.
asio::awaitable<Outcome<std::filesystem::path>> fetch_cloud_file(const ShareServices& services, const FileInfo& file,
                                                                 std::filesystem::path dir);

// A share file copied into a cloud folder.
asio::awaitable<Outcome<CopyOutcome>> share_to_cloud(const ShareServices& services, const FileInfo& file,
                                                     const Destination::Cloud& destination,
                                                     const Resolutions& resolutions,
                                                     std::vector<ConflictInfo>& conflicts);

// Why a cloud file cannot be moved onto a share yet, or none when it can.
std::optional<std::string> cloud_move_refusal();

// Removes the cloud original of a file moved onto a share.
asio::awaitable<Outcome<void>> delete_cloud_source(const ShareServices& services, const FileInfo& file);

} // namespace quillmoor::operations::network_ops
