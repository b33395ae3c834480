#pragma once

// Copies and moves within one cloud account, done by the provider itself.

#include <optional>
#include <string>

#include "operations/cloud/transfer.hpp"

namespace quillmoor::operations::cloud {

// Copies `item` (a file or a folder) into `dest_folder`, under `new_name`
// when given; gives the copy.
asio::awaitable<Outcome<CloudUploadResult>> copy_file(support::Runtime& runtime, std::string account_id, ItemRef item,
                                                      ItemRef dest_folder, std::optional<std::string> new_name,
                                                      CloudProvider provider);

asio::awaitable<Outcome<void>> move_file(support::Runtime& runtime, std::string account_id, ItemRef item,
                                         ItemRef dest_folder, std::optional<std::string> new_name,
                                         CloudProvider provider);

} // namespace quillmoor::operations::cloud
