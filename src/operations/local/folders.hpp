#pragma once

#include <expected>
#include <string>

#include "platform/sys_files.hpp"

namespace quillmoor::operations::local {

// Copies the folder `from` to the new path `to` (the new folder itself) and
// gives `to`. A symbolic link given as the folder is copied as a link.
std::expected<std::string, std::string> copy_folder(const std::string& from, const std::string& to);

// Moves the folder to the new path `to`: a rename, or across file systems a
// copy that is checked against the source before the source is removed.
std::expected<std::string, std::string> move_folder(const std::string& from, const std::string& to);

// Copies the folder's tree into `to`, existing or not, replacing same-named files.
std::expected<std::string, std::string> merge_folder(const std::string& from, const std::string& to);

// Gives an item a new name in its own folder and gives the new path. With
// RenameMode::NoReplace an item already at the new name is never replaced.
std::expected<std::string, std::string> rename_file(const std::string& path, const std::string& new_name,
                                                    platform::sys::RenameMode mode);

// Creates the folder `name` in `parent` and gives its path.
std::expected<std::string, std::string> create_folder(const std::string& parent, const std::string& name);

// Moves a folder to the Trash.
std::expected<void, std::string> delete_folder(const std::string& path);

} // namespace quillmoor::operations::local
