#pragma once

// Read-only looks at a cloud account before a transfer changes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/cloud/drive_access.hpp"

namespace quillmoor::operations::cloud {

using CloudItem = drive::Entry;
using CloudFileMetadata = drive::FileStat;

// The folder's direct entries in the provider's order, every page.
asio::awaitable<Outcome<std::vector<CloudItem>>> list_folder_children(support::Runtime& runtime, std::string account_id,
                                                                      ItemRef folder, CloudProvider provider);

// The entry `name` in `folder` (file or folder alike); none when absent.
asio::awaitable<Outcome<std::optional<CloudFileMetadata>>> file_metadata_in_folder(support::Runtime& runtime,
                                                                                   std::string account_id,
                                                                                   ItemRef folder, std::string name,
                                                                                   CloudProvider provider);

asio::awaitable<Outcome<bool>> file_exists_in_folder(support::Runtime& runtime, std::string account_id, ItemRef folder,
                                                     std::string name, CloudProvider provider);

// The same question as file_exists_in_folder: the lookup does not tell files from folders.
asio::awaitable<Outcome<bool>> folder_exists_in_folder(support::Runtime& runtime, std::string account_id,
                                                       ItemRef folder, std::string name, CloudProvider provider);

// The folder `name` inside `parent`; none when there is none, a failure
// when a file holds the name.
asio::awaitable<Outcome<std::optional<ItemRef>>> get_folder_metadata_if_exists(support::Runtime& runtime,
                                                                               std::string account_id, ItemRef parent,
                                                                               std::string name,
                                                                               CloudProvider provider);

} // namespace quillmoor::operations::cloud
