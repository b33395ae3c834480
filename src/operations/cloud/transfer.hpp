#pragma once

// The bytes of one file between the local disk and a cloud account.
// Neither function touches the catalogue; callers record what moved.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "operations/cloud/tokens.hpp"

namespace quillmoor::operations::cloud {

// The item a provider made, as it reports it.
struct CloudUploadResult {
    std::string id;
    std::string name;
    std::string path; // from the account root, beginning with "/"
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified_at;
    std::optional<std::string> mime_type;
};

// The largest file Dropbox takes in one request.
inline constexpr std::uint64_t DROPBOX_UPLOAD_LIMIT = 150ull * 1024 * 1024;

// Puts `local_path` into `folder` as `file_name`; `keep_existing` never
// replaces an item of that name. The file is streamed, never held whole.
asio::awaitable<Outcome<CloudUploadResult>> upload_to_cloud(support::Runtime& runtime, std::string local_path,
                                                            std::string account_id, std::string folder,
                                                            std::string file_name, CloudProvider provider,
                                                            bool keep_existing, std::stop_token cancel = {});

// Writes the cloud file `item_ref` to `dest_path`, replacing a file there
// only once the download is complete; the private temporary copy is gone
// afterwards whatever happened.
asio::awaitable<Outcome<void>> download_to_local(support::Runtime& runtime, std::string account_id,
                                                 std::string item_ref, std::string file_name, std::string dest_path,
                                                 CloudProvider provider, std::stop_token cancel = {});

// The result records of the providers' item answers.
CloudUploadResult result_from_dropbox(const quillmoor::cloud::dropbox_api::DropboxFileMetadata& file,
                                      const std::string& requested_path);
CloudUploadResult result_from_drive_item(const quillmoor::cloud::graph_api::DriveItem& item,
                                         const std::string& requested_name);

} // namespace quillmoor::operations::cloud
