#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/sys_files.hpp"

namespace quillmoor::operations::local {

// Copies the folder `from` to the new path `to` (the new folder itself) and
// gives `to`. A symbolic link given as the folder is copied as a link.
std::expected<std::string, std::string> copy_folder(const std::string& from, const std::string& to);

// Where a moved folder went, and what could not go with it: FIFOs, sockets
// and devices cannot be copied to another file system, so they stay in the
// source folder, which stays with them.
struct FolderMove {
    std::string path;
    std::vector<std::string> left_behind;
};

// Moves the folder to the new path `to`: a rename, or across file systems a
// copy that is checked against the source before what was copied is removed.
std::expected<FolderMove, std::string> move_folder(const std::string& from, const std::string& to);

// After a merge of `from` into another folder: removes what was copied.
std::expected<std::vector<std::string>, std::string> remove_merged_folder(const std::string& from);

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
