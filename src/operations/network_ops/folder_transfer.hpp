#pragma once

// One whole folder copied or moved with a share at either end. The tree
// goes through a local staging folder wherever no direct path exists; a
// move inside one share is one server-side move with the rows rewritten.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "models/source.hpp"
#include "operations/network_ops/folder_upload.hpp"
#include "operations/types/destination.hpp"
#include "operations/types/resolution.hpp"

namespace quillmoor::operations::network_ops {

// The folder placed: how many files, where (a local path or a share path),
// and the items that could not be taken along.
struct FolderDone {
    std::uint64_t files = 0;
    std::string placed_at;
    std::vector<types::FailedFile> left_behind;
};
struct FolderSkipped {};
struct FolderConflict {
    bool can_replace = true;
};
using FolderTransferOutcome = std::variant<FolderDone, FolderSkipped, FolderConflict>;

enum class FolderAction { Copy, Move };

// What a folder transfer is asked to do.
struct FolderTransferRequest {
    std::int64_t source_id = 0;
    // A share path for a network source, an absolute path for a local one.
    std::string folder_path;
    bool source_is_network = false;
    // For a folder on a cloud drive.
    std::optional<std::string> cloud_account_id;
    std::optional<models::source::CloudProvider> cloud_provider;
    std::optional<std::string> cloud_folder_id;
    types::Destination destination;
    FolderAction action = FolderAction::Copy;
    std::optional<types::ResolutionChoice> choice;
};

// The transfer; per-file progress through `on_file`, a stop asked before each file.
asio::awaitable<Outcome<FolderTransferOutcome>> transfer_folder(const ShareServices& services,
                                                               FolderTransferRequest request, FileProgress on_file,
                                                               StopRequested stop = {});

// What the download walk placed locally and which items it had to leave.
struct DownloadReport {
    std::uint64_t files = 0;
    // Share paths of the files placed.
    std::vector<std::string> placed;
    std::vector<types::FailedFile> left_behind;
};

// Downloads the share folder's tree into `local_root` (created with its
// parents); files pass through `download_dir`. An entry whose name is not
// one safe segment is left behind with a message and the walk goes on.
asio::awaitable<Outcome<DownloadReport>> download_network_folder(const NetworkEndpoint& endpoint,
                                                                std::string folder_path,
                                                                std::filesystem::path local_root,
                                                                std::filesystem::path download_dir,
                                                                FileProgress on_file, StopRequested stop = {});

// A free "{name} ({n})" beside a folder on the share (the share alone is asked).
asio::awaitable<Outcome<std::string>> unique_network_folder_name(const NetworkEndpoint& endpoint,
                                                                 std::string parent, std::string name);

} // namespace quillmoor::operations::network_ops
