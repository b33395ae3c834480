/*
 * Walks folder trees depth first, to upload, download or count them. Each level lists its entries,
 * takes them one by one and finishes a subfolder before the next sibling; its count is its own
 * items plus those of the levels below. In a transfer the tracker and the TreeControl are shared
 * by reference down the whole walk, so the tracker and the lists behind `refused` and `placed`
 * must outlive it. An error ends the entire walk and leaves in place what was already moved, while
 * a refused item is noted and passed over.
 */
#include "operations/folder/trees.hpp"

#include <filesystem>
#include <system_error>

#include "operations/cloud/items.hpp"
#include "operations/cloud/lookups.hpp"
#include "operations/cloud/names.hpp"
#include "operations/cloud/transfer.hpp"
#include "operations/progress.hpp"
#include "platform/sys_files.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/utf8.hpp"

namespace quillmoor::operations::folder {

namespace fs = std::filesystem;
using types::OperationStatus;

namespace {

constexpr const char* LOGGER = "quillmoor_lib::operations::folder";

using Visited = std::set<std::pair<dev_t, ino_t>>;

// The fallback affects only the name shown to the provider; PlannedEntry keeps the real path
// beside it, so the file can still be opened.
std::string name_of(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || !support::utf8::is_valid_utf8(name)) return "unknown";
    return name;
}

// Called for folders as well as files, the same units the two count functions add up.
void counted(progress::ProgressTracker& tracker) {
    tracker.advance();
    tracker.emit(OperationStatus::InProgress);
}

// A folder already on the way down (a link back up) is not entered again.
bool first_visit(Visited& visited, const std::string& dir) {
    // Links are followed, so a link and the folder it leads to share one device and inode pair. A
    // folder that cannot be examined passes as new, which leaves the listing that follows to deal
    // with it.
    auto info = platform::sys::file_status(dir, platform::sys::Follow::Links);
    if (!info) return true;
    return visited.insert({info->st_dev, info->st_ino}).second;
}

// The reference parameters point into the frames of the awaiting callers, which stay suspended
// until this level ends. Start it detached and they would dangle.
asio::awaitable<Outcome<std::uint64_t>> upload_level(support::Runtime& runtime, std::string local_dir,
                                                     const std::string& account_id, const ItemRef& destination,
                                                     CloudProvider provider, bool keep_existing,
                                                     progress::ProgressTracker& tracker, TreeControl& control,
                                                     Visited& visited) {
    // Listing a folder and examining its entries can block on the disk, so the work goes through
    // run_blocking, with its own copy of the path.
    auto plan = [dir = local_dir] { return plan_folder_entries(dir); };
    CO_TRY_ASSIGN(auto entries, co_await runtime.run_blocking(std::move(plan)));
    std::uint64_t count = 0;
    for (const PlannedEntry& entry : entries) {
        if (control.cancel.stop_requested()) co_return std::unexpected(CANCELLED);
        if (entry.kind == PlannedEntry::Kind::Left) {
            if (control.refused) control.refused->push_back(entry.path + ": a link whose target is missing");
            continue;
        }
        if (entry.kind == PlannedEntry::Kind::File) {
            auto uploaded = co_await cloud::upload_to_cloud(runtime, entry.path, account_id, destination, entry.name,
                                                            provider, keep_existing, control.cancel);
            if (!uploaded) co_return std::unexpected(entry.path + ": " + uploaded.error());
            // A later error or cancel returns a message and no count, so this list is what then
            // tells the caller which files got through.
            if (control.placed) control.placed->push_back(entry.path);
            ++count;
            counted(tracker);
            continue;
        }
        // Tested before the cloud folder is looked up or made, so a refused link leaves no empty
        // folder behind. For a link inside Album that points to Album, the pair is already in the
        // set, the insert fails and the link is passed over.
        if (!first_visit(visited, entry.path)) {
            support::log::get(LOGGER)->warn("folder upload: skipping {}, a link back to a folder above it", entry.path);
            if (control.refused) control.refused->push_back(entry.path + ": a link back to a folder above it");
            continue;
        }
        std::optional<ItemRef> sub;
        // Without `keep_existing` the upload merges into a folder of that name if there is one.
        // With it the lookup is skipped and a folder creation is requested at once.
        if (!keep_existing) {
            CO_TRY_ASSIGN(auto found, co_await cloud::get_folder_metadata_if_exists(runtime, account_id, destination,
                                                                                    entry.name, provider));
            sub = std::move(found);
        }
        if (!sub) {
            CO_TRY_ASSIGN(auto made,
                          co_await cloud::create_folder(runtime, account_id, destination, entry.name, provider));
            sub = std::move(made);
        }
        // The folder counts as one item before its contents are sent: a folder with three files
        // adds 1 here and 3 through `inner`.
        ++count;
        counted(tracker);
        CO_TRY_ASSIGN(auto inner, co_await upload_level(runtime, entry.path, account_id, *sub, provider, keep_existing,
                                                        tracker, control, visited));
        count += inner;
    }
    co_return count;
}

asio::awaitable<Outcome<std::uint64_t>> download_level(support::Runtime& runtime, const std::string& account_id,
                                                       ItemRef folder, std::string local_dir, CloudProvider provider,
                                                       progress::ProgressTracker& tracker, TreeControl& control) {
    CO_TRY_ASSIGN(auto items, co_await cloud::list_folder_children(runtime, account_id, folder, provider));
    std::uint64_t count = 0;
    for (const cloud::CloudItem& item : items) {
        if (control.cancel.stop_requested()) co_return std::unexpected(CANCELLED);
        // Must come before the join below: fs::path drops the left side when the right one is
        // absolute, and ".." would climb out of `local_dir`. A refused folder is passed over with
        // everything below it, under a single reason.
        if (auto refusal = cloud::local_name_refusal(item.name)) {
            std::string reason = fmt::format("'{}': {}", item.name, *refusal);
            support::log::get(LOGGER)->warn("folder download: {}", reason);
            if (control.refused) control.refused->push_back(std::move(reason));
            continue;
        }
        std::string target = (fs::path(local_dir) / item.name).string();
        if (item.is_folder) {
            auto make = [target]() -> Outcome<void> {
                std::error_code error;
                // An existing folder is no error for create_directories, so a download merges into
                // it.
                fs::create_directories(target, error);
                if (error)
                    return std::unexpected(
                        fmt::format("Failed to create local folder '{}': {}", target, error.message()));
                return {};
            };
            CO_TRY_VOID(co_await runtime.run_blocking(std::move(make)));
            ++count;
            counted(tracker);
            CO_TRY_ASSIGN(auto inner,
                          co_await download_level(runtime, account_id, item.ref, target, provider, tracker, control));
            count += inner;
            continue;
        }
        // The listed size serves as the check when the answer declares none. There is no
        // `keep_existing` in this direction: a local file of the same name is replaced once the
        // download is complete.
        CO_TRY_VOID(co_await cloud::download_to_local(runtime, account_id, item.ref, target, provider, item.size,
                                                      control.cancel));
        ++count;
        counted(tracker);
    }
    co_return count;
}

} // namespace

Outcome<std::vector<PlannedEntry>> plan_folder_entries(const std::string& local_dir) {
    std::error_code error;
    fs::directory_iterator it(local_dir, error);
    if (error) return std::unexpected("Failed to read local folder: " + error.message());
    std::vector<PlannedEntry> entries;
    // A failed increment turns the iterator into the end iterator, so the loop can stop without
    // reaching the test inside it.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        std::string name = name_of(path);
        if (cloud::is_provider_ignored_name(name)) {
            support::log::get(LOGGER)->debug("Skipping provider-ignored entry during upload: {}", path.string());
            continue;
        }
        auto status = fs::status(path, error);
        // status follows links, so a link with a missing target fails here. Looking at the entry
        // itself tells that case, which is only left out, from an entry that cannot be inspected,
        // which fails the whole plan.
        if (error) {
            std::error_code own_error;
            if (fs::is_symlink(fs::symlink_status(path, own_error))) {
                entries.push_back({PlannedEntry::Kind::Left, path.string(), std::move(name)});
                // The error belongs to this one link, not to the listing, and must not reach the
                // check after the loop.
                error.clear();
                continue;
            }
            return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), error.message()));
        }
        // The type is that of a link's target, so a link to a file or folder is uploaded as the
        // content it leads to.
        if (fs::is_directory(status))
            entries.push_back({PlannedEntry::Kind::Folder, path.string(), std::move(name)});
        else if (fs::is_regular_file(status))
            entries.push_back({PlannedEntry::Kind::File, path.string(), std::move(name)});
        else
            support::log::get(LOGGER)->warn("folder upload: skipping {} \u2014 neither a file nor a folder",
                                            path.string());
    }
    // Tells a listing that broke off from one that reached its end; a partial plan is never
    // returned.
    if (error) return std::unexpected(fmt::format("Failed to read an entry in {}: {}", local_dir, error.message()));
    return entries;
}

asio::awaitable<Outcome<std::uint64_t>>
upload_folder_contents_recursive(support::Runtime& runtime, std::string local_dir, std::string account_id,
                                 ItemRef folder, CloudProvider provider, bool keep_existing,
                                 progress::ProgressTracker& tracker, TreeControl control) {
    Visited visited;
    // The top folder is recorded first, so that a link back to it is recognised from the first
    // level on.
    first_visit(visited, local_dir);
    co_return co_await upload_level(runtime, std::move(local_dir), account_id, folder, provider, keep_existing, tracker,
                                    control, visited);
}

asio::awaitable<Outcome<std::uint64_t>>
download_folder_contents_recursive(support::Runtime& runtime, std::string account_id, ItemRef folder,
                                   std::string local_dir, CloudProvider provider, progress::ProgressTracker& tracker,
                                   TreeControl control) {
    // `control` and `account_id` are held by value in this frame, which outlives the levels that
    // refer to them.
    co_return co_await download_level(runtime, account_id, std::move(folder), std::move(local_dir), provider, tracker,
                                      control);
}

asio::awaitable<Outcome<std::uint64_t>> count_cloud_folder_items(support::Runtime& runtime, std::string account_id,
                                                                 ItemRef folder, CloudProvider provider) {
    CO_TRY_ASSIGN(auto items, co_await cloud::list_folder_children(runtime, account_id, folder, provider));
    // Subfolders count themselves and their contents: two files and a folder holding three give 3
    // here, plus 3 from below, so 6. Each folder costs one listing call, and one failed listing
    // fails the count.
    std::uint64_t count = items.size();
    for (const auto& item : items) {
        if (!item.is_folder) continue;
        CO_TRY_ASSIGN(auto inner, co_await count_cloud_folder_items(runtime, account_id, item.ref, provider));
        count += inner;
    }
    co_return count;
}

namespace {

std::uint64_t count_local(const std::string& dir, Visited& visited) {
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) return 0;
    std::uint64_t count = 0;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        // Counted before the folder test, so a link back up adds one but is not entered, and an
        // entry whose type cannot be read still counts. Names the upload plan leaves out are
        // included too.
        ++count;
        std::error_code kind_error;
        if (fs::is_directory(it->path(), kind_error) && first_visit(visited, it->path().string()))
            count += count_local(it->path().string(), visited);
    }
    return count;
}

} // namespace

std::uint64_t count_local_folder_items(const std::string& local_dir) {
    Visited visited;
    first_visit(visited, local_dir);
    return count_local(local_dir, visited);
}

} // namespace quillmoor::operations::folder
