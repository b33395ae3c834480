#pragma once

// Read-only looks at a cloud account before a transfer changes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/cloud/tokens.hpp"

namespace quillmoor::operations::cloud {

// One listed entry. `id` addresses it afterwards: the display path (else
// the lower-case path) on Dropbox, the item id on OneDrive.
struct CloudItem {
    std::string id;
    std::string name;
    bool is_folder = false;
    std::optional<std::uint64_t> size;
};

struct CloudFileMetadata {
    std::uint64_t size = 0;
    std::int64_t modified_at = 0; // Unix seconds; 0 when the provider gives none
};

struct CloudFolderMetadata {
    std::string id;
    std::string path;
};

// The folder's direct entries in the provider's order, every page.
asio::awaitable<Outcome<std::vector<CloudItem>>> list_folder_children(support::Runtime& runtime, std::string account_id,
                                                                      std::string folder, CloudProvider provider);

// The entry `name` in `folder` (file or folder alike); none when absent.
asio::awaitable<Outcome<std::optional<CloudFileMetadata>>> file_metadata_in_folder(support::Runtime& runtime,
                                                                                   std::string account_id,
                                                                                   std::string folder, std::string name,
                                                                                   CloudProvider provider);

asio::awaitable<Outcome<bool>> file_exists_in_folder(support::Runtime& runtime, std::string account_id,
                                                     std::string folder, std::string name, CloudProvider provider);

// The same question as file_exists_in_folder: the lookup does not tell files from folders.
asio::awaitable<Outcome<bool>> folder_exists_in_folder(support::Runtime& runtime, std::string account_id,
                                                       std::string folder, std::string name, CloudProvider provider);

// The folder `name` inside `parent`; none when there is none.
asio::awaitable<Outcome<std::optional<CloudFolderMetadata>>>
get_folder_metadata_if_exists(support::Runtime& runtime, std::string account_id, std::string parent, std::string name,
                              CloudProvider provider);

} // namespace quillmoor::operations::cloud
