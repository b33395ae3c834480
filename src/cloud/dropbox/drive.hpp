#pragma once

// Dropbox behind the drive contract: items addressed by their paths.

#include <optional>
#include <string>
#include <string_view>

#include "cloud/drive/drive.hpp"

namespace quillmoor::cloud::dropbox_api {

const drive::Provider& dropbox_provider();

// The path of `item_ref` renamed to `new_name` in its own folder.
std::string dropbox_renamed_path(const std::string& item_ref, const std::string& new_name);

// Where a copy or move of `item_ref` into `dest_folder_ref` lands.
std::string dropbox_destination(const std::string& item_ref, const std::string& dest_folder_ref,
                                const std::optional<std::string>& new_name);

// The item's page on the Dropbox web site, each segment of its path encoded.
std::string dropbox_web_link(std::string_view path);

} // namespace quillmoor::cloud::dropbox_api
