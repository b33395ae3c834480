#pragma once

// Whole folders onto and off a share: a local tree uploaded file by file
// through the verified upload with its catalogue rows, and a share folder
// deleted with the rows at and below it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "operations/network_ops/endpoint.hpp"
#include "operations/types/results.hpp"

namespace quillmoor::operations::network_ops {

// Called with each item's name once it is placed.
using FileProgress = std::function<void(const std::string& name)>;
// Asked before each file; true stops the transfer there.
using StopRequested = std::function<bool()>;

// Whether the upload creates its target or merges into one that was there.
enum class TargetKind { CreatedNew, Merging };

// What an upload placed and what it passed over.
struct UploadReport {
    std::uint64_t files = 0;
    // Local paths of the files uploaded.
    std::vector<std::string> placed;
    // Entries left behind (neither file nor folder, a name that is not UTF-8, a folder met twice).
    std::vector<types::FailedFile> skipped;
};

// Uploads the tree below `local_root` into `target` on the share. A failure
// (or a stop) part-way removes a target it created, with its rows; a target
// it merged into keeps what was placed. A failure's text ends with which
// files arrived and which did not (arrival_summary).
asio::awaitable<Outcome<UploadReport>> upload_folder_to_network(const ShareServices& services,
                                                                const NetworkEndpoint& endpoint,
                                                                std::filesystem::path local_root, std::string target,
                                                                FileProgress on_file, TargetKind kind,
                                                                StopRequested stop = {});

// Deletes the folder on the share ("delete", an absent folder counts as
// gone), then its file rows and folder rows at and below it.
asio::awaitable<Outcome<void>> delete_network_folder(const ShareServices& services, const NetworkEndpoint& endpoint,
                                                     std::string folder_path);

} // namespace quillmoor::operations::network_ops
