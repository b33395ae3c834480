#pragma once

// Whole folders between the local disk and a cloud account, one level at a
// time, and the item counts that give their progress a total. The callers
// choose the top folder, keep the catalogue in step and decide what a
// failure means; nothing here is removed.

#include <cstdint>
#include <expected>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "cloud/drive/drive.hpp"
#include "models/source.hpp"

namespace quillmoor::support {
class Runtime;
}
namespace quillmoor::operations::progress {
class ProgressTracker;
}

namespace quillmoor::operations::folder {

using models::source::CloudProvider;
using quillmoor::cloud::drive::ItemRef;
template <class T> using Outcome = std::expected<T, std::string>;

struct PlannedEntry {
    // Left out: a link whose target is missing, named to the user.
    enum class Kind { File, Folder, Left };
    Kind kind = Kind::File;
    std::string path;
    std::string name; // "unknown" when the last component is missing or not UTF-8
};

// One local folder's entries to upload, in listing order, without the
// names providers refuse and without special files.
Outcome<std::vector<PlannedEntry>> plan_folder_entries(const std::string& local_dir);

// What one tree transfer also has to say besides its count.
struct TreeControl {
    std::stop_token cancel;                      // checked before each item
    std::vector<std::string>* refused = nullptr; // items passed over, each with its reason
    std::vector<std::string>* placed = nullptr;  // local files uploaded (uploads only)
};

// Uploads everything below `local_dir` into the cloud folder; gives the
// number of items uploaded or created.
asio::awaitable<Outcome<std::uint64_t>>
upload_folder_contents_recursive(support::Runtime& runtime, std::string local_dir, std::string account_id,
                                 ItemRef folder, CloudProvider provider, bool keep_existing,
                                 progress::ProgressTracker& tracker, TreeControl control = {});

// Downloads everything below the cloud folder into the existing `local_dir`.
// A listed name that is not one safe segment is refused, reported in
// `control.refused`, and the rest goes on.
asio::awaitable<Outcome<std::uint64_t>>
download_folder_contents_recursive(support::Runtime& runtime, std::string account_id, ItemRef folder,
                                   std::string local_dir, CloudProvider provider, progress::ProgressTracker& tracker,
                                   TreeControl control = {});

asio::awaitable<Outcome<std::uint64_t>> count_cloud_folder_items(support::Runtime& runtime, std::string account_id,
                                                                 ItemRef folder, CloudProvider provider);

// Never fails: what cannot be read counts nothing.
std::uint64_t count_local_folder_items(const std::string& local_dir);

// The message of a cancelled tree transfer.
inline constexpr const char* CANCELLED = "Operation cancelled";

} // namespace quillmoor::operations::folder
