#pragma once

#include <filesystem>
#include <optional>

// The user's own folders as the desktop names them (xdg-user-dirs): where the
// documents, the desktop and the downloads live.
namespace quillmoor::platform::user_folders {

enum class UserFolder { Documents, Desktop, Downloads };

// The folder the desktop names for `kind`, when it names one that is an
// existing folder other than the home folder itself.
std::optional<std::filesystem::path> find(UserFolder kind);

// The rule of `find` over a named path (null when none is named): the
// convention switches a folder off by naming the home folder, and a folder
// that does not exist is nothing to offer.
std::optional<std::filesystem::path> usable_user_folder(const char* named, const std::filesystem::path& home);

} // namespace quillmoor::platform::user_folders
