#pragma once

// Names on cloud drives: which local names are never uploaded, where the
// catalogue keeps a cloud item, free keep-both names, and the folder a
// whole-folder transfer lands in.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "operations/cloud/drive_access.hpp"
#include "operations/types/resolution.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::operations::cloud {

// Folder-icon files, Dropbox's own files, Finder and Explorer litter, and
// Office lock files ("~$…"), compared with ASCII letters folded.
bool is_provider_ignored_name(std::string_view name);

// The catalogue path of `name` inside the cloud folder `folder_path`.
std::string cloud_index_path(std::string_view folder_path, std::string_view name);

// Whether a name a provider sent may be joined to a path: one segment,
// never "", "." or "..", and holding no "/" or NUL.
bool is_safe_segment(std::string_view name);

// The longest file name Linux file systems take (NAME_MAX), in bytes.
inline constexpr std::size_t LONGEST_LOCAL_NAME = 255;

// Why a name a provider sent cannot name a local file or folder (not one
// safe segment, or longer than LONGEST_LOCAL_NAME); none when it can.
std::optional<std::string_view> local_name_refusal(std::string_view name);

// The first keep-both file name free in both the catalogue (when the
// account has a source) and on the drive.
asio::awaitable<Outcome<std::string>> unique_keep_both_name(support::Runtime& runtime,
                                                            const persistence::store::Database& db,
                                                            std::string account_id, ItemRef parent, std::string name,
                                                            CloudProvider provider);

// The first "Name (n)" folder name free on the drive.
asio::awaitable<Outcome<std::string>> unique_keep_both_folder_name(support::Runtime& runtime, std::string account_id,
                                                                   ItemRef parent, std::string name,
                                                                   CloudProvider provider);

// Where a whole folder lands.
struct FolderDestination {
    ItemRef folder;
    bool created = false; // made (or an empty one taken over) rather than merged into
};
struct SkipFolder {};
struct FolderNotEmpty {};
using FolderDestOutcome = std::variant<FolderDestination, SkipFolder, FolderNotEmpty, std::string>;

asio::awaitable<FolderDestOutcome> resolve_cloud_folder_dest(support::Runtime& runtime, std::string account_id,
                                                             ItemRef parent, std::string name,
                                                             std::optional<types::ResolutionChoice> choice,
                                                             CloudProvider provider);

} // namespace quillmoor::operations::cloud
