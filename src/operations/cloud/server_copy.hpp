#pragma once

// Copies and moves within one cloud account, done by the provider itself.

#include <optional>
#include <string>

#include "operations/cloud/transfer.hpp"

namespace quillmoor::operations::cloud {

// Copies `item_ref` (a file or a folder) into `dest_folder_ref`, under
// `new_name` when given; gives the copy.
asio::awaitable<Outcome<CloudUploadResult>> copy_file(support::Runtime& runtime, std::string account_id,
                                                      std::string item_ref, std::string dest_folder_ref,
                                                      std::optional<std::string> new_name, CloudProvider provider);

asio::awaitable<Outcome<void>> move_file(support::Runtime& runtime, std::string account_id, std::string item_ref,
                                         std::string dest_folder_ref, std::optional<std::string> new_name,
                                         CloudProvider provider);

// Where a Dropbox copy or move of `item_ref` into `dest_folder_ref` lands.
std::string dropbox_destination(const std::string& item_ref, const std::string& dest_folder_ref,
                                const std::optional<std::string>& new_name);

} // namespace quillmoor::operations::cloud
