/*
 * Copies a local folder tree onto a share, recording placed files and folders in the catalogue,
 * and deletes a share folder together with its rows. The upload creates the target and then works
 * through a stack of folder pairs; one Walk carries the stack, the visited set and the report
 * between the helpers. The first error ends the walk: a target this call was told is new is then
 * deleted again, while one merged into keeps what arrived. Links are followed, so the visited set
 * is what keeps the walk finite.
 */
#include "operations/network_ops/folder_upload.hpp"

#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <sys/stat.h>

#include "operations/network_ops/arrival_summary.hpp"
#include "operations/network_ops/log.hpp"
#include "operations/network_ops/remote_calls.hpp"
#include "operations/network_ops/rows.hpp"
#include "operations/network_ops/upload.hpp"
#include "persistence/folders/folders.hpp"
#include "platform/sys_files.hpp"
#include "support/utf8.hpp"

namespace quillmoor::operations::network_ops {

namespace fs = std::filesystem;

namespace {

// State of a single upload, passed by reference through the helpers. It holds the caller's
// services and endpoint by reference, so both must outlive the awaited upload.
struct Walk {
    const ShareServices& services;
    const NetworkEndpoint& endpoint;
    FileProgress on_file;
    StopRequested stop;
    UploadReport report;
    // Folders still to read, as local path and share path. A pair is pushed only once its share
    // folder exists, so files always have a parent to land in.
    std::vector<std::pair<fs::path, std::string>> stack;
    // Folders entered, by (device, inode): a link back up the tree is met once.
    std::set<std::pair<dev_t, ino_t>> visited;
};

// True once per folder. Device and inode are compared because a link gives the same folder a
// second path. Repeats that form no loop count too: with `a` and a link `b` to it side by side,
// whichever is met second is skipped.
bool first_visit(Walk& walk, const struct stat& st) { return walk.visited.insert({st.st_dev, st.st_ino}).second; }

// Success also covers an entry that was merely put in `skipped`; an error ends the whole walk.
asio::awaitable<Outcome<void>> upload_entry(Walk& walk, const fs::directory_entry& entry, const std::string& remote) {
    const std::string path = entry.path().string();
    std::string name = entry.path().filename().string();
    if (!support::utf8::is_valid_utf8(name)) {
        walk.report.skipped.push_back({support::utf8::lossy_utf8(path), "The name is not valid UTF-8"});
        co_return Outcome<void>{};
    }
    auto st = platform::sys::file_status(path, platform::sys::Follow::Links);
    if (!st) {
        // A link whose target is gone is common in any tree; it is named and
        // the rest of the folder goes on.
        auto own = platform::sys::file_status(path, platform::sys::Follow::NoLinks);
        // The second look does not follow links: if the entry itself is a link, the trouble lay
        // with its target and the entry is skipped. Otherwise the first look's error ends the
        // upload.
        if (own && S_ISLNK(own->st_mode)) {
            walk.report.skipped.push_back({path, "A link whose target is missing"});
            co_return Outcome<void>{};
        }
        co_return std::unexpected(fmt::format("Failed to inspect {}: {}", path, st.error().message));
    }
    std::string child = join_remote(remote, name);
    if (S_ISDIR(st->st_mode)) {
        // Tested before the share is touched, so a folder met twice leaves no empty copy there.
        if (!first_visit(walk, *st)) {
            walk.report.skipped.push_back({path, "A link leads back to a folder already uploaded"});
            co_return Outcome<void>{};
        }
        auto creating = create_remote_folder(walk.endpoint, child);
        CO_TRY_VOID(co_await std::move(creating));
        insert_network_folder(walk.services.db, walk.endpoint.source_id, child);
        walk.stack.emplace_back(entry.path(), child);
        co_return Outcome<void>{};
    }
    if (!S_ISREG(st->st_mode)) {
        logger()->warn("folder upload: skipping {} \xE2\x80\x94 neither a file nor a folder", path);
        walk.report.skipped.push_back({path, "Neither a file nor a folder"});
        co_return Outcome<void>{};
    }
    // The bare constant is returned, with no text added, because upload_folder_to_network
    // recognises a stop by comparing against it.
    if (walk.stop && walk.stop()) co_return std::unexpected(std::string(OPERATION_CANCELLED));
    auto uploading = upload_with_integrity(walk.endpoint, entry.path(), child);
    CO_TRY_ASSIGN(auto placed, co_await std::move(uploading));
    (void)insert_network_file(walk.services.db, walk.endpoint.source_id, placed);
    ++walk.report.files;
    walk.report.placed.push_back(path);
    if (walk.on_file) walk.on_file(name);
    co_return Outcome<void>{};
}

// Uses an explicit stack, so deep trees cost no recursion. Subfolders wait until the current
// folder is read to its end, and the one queued last is read first.
asio::awaitable<Outcome<void>> upload_tree(Walk& walk) {
    while (!walk.stack.empty()) {
        auto [folder, remote] = std::move(walk.stack.back());
        walk.stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec) co_return std::unexpected(fmt::format("Failed to read folder {}: {}", folder.string(), ec.message()));
        // A failed increment turns the iterator into `end`, so the check after the loop is what
        // tells a broken read from a finished folder.
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            auto uploading = upload_entry(walk, *it, remote);
            CO_TRY_VOID(co_await std::move(uploading));
        }
        if (ec)
            co_return std::unexpected(fmt::format("Failed to read an entry in {}: {}", folder.string(), ec.message()));
    }
    co_return Outcome<void>{};
}

// The failure as the user reads it: what went wrong, then what is on the
// share now and what is not.
std::string failure_with_arrivals(std::string failure, const fs::path& local_root,
                                  const std::vector<std::string>& placed, PlacedFiles placed_files) {
    if (!failure.empty() && failure.back() != '.') failure += '.';
    return failure + arrival_summary(local_root, placed, placed_files);
}

} // namespace

asio::awaitable<Outcome<UploadReport>> upload_folder_to_network(const ShareServices& services,
                                                                const NetworkEndpoint& endpoint, fs::path local_root,
                                                                std::string target, FileProgress on_file,
                                                                TargetKind kind, StopRequested stop) {
    Walk walk{services, endpoint, std::move(on_file), std::move(stop), {}, {}, {}};
    Outcome<void> done;
    auto root = platform::sys::file_status(local_root.string(), platform::sys::Follow::Links);
    // The root is marked before the walk; otherwise a link below it pointing back would upload the
    // tree into itself once more.
    if (root) first_visit(walk, *root);
    auto creating = create_remote_folder(endpoint, target);
    done = co_await std::move(creating);
    if (done) {
        insert_network_folder(services.db, endpoint.source_id, target);
        walk.stack.emplace_back(local_root, target);
        auto uploading = upload_tree(walk);
        done = co_await std::move(uploading);
    }
    if (done) co_return std::move(walk.report);
    auto placed = PlacedFiles::LeftOnShare;
    // A merged target may hold files from before this upload, so only a new one is removed.
    // `placed` changes to TakenBack only when that removal succeeded.
    if (kind == TargetKind::CreatedNew) {
        auto rolling_back = delete_network_folder(services, endpoint, target);
        auto rolled_back = co_await std::move(rolling_back);
        if (rolled_back)
            placed = PlacedFiles::TakenBack;
        else
            logger()->warn("network folder upload rollback failed for {}: {}", target, rolled_back.error());
    } else {
        logger()->warn("network folder merge into {} failed part-way; leaving the destination in place rather than "
                       "deleting it",
                       target);
    }
    if (done.error() == OPERATION_CANCELLED) co_return std::unexpected(done.error());
    co_return std::unexpected(failure_with_arrivals(done.error(), local_root, walk.report.placed, placed));
}

asio::awaitable<Outcome<void>> delete_network_folder(const ShareServices& services, const NetworkEndpoint& endpoint,
                                                     std::string folder_path) {
    // The share goes first: if it refuses, the rows still describe a folder that is there.
    auto deleting = delete_remote(endpoint, folder_path);
    CO_TRY_VOID(co_await std::move(deleting));
    CO_TRY_VOID(delete_folder_rows(services.db, endpoint.source_id, folder_path));
    (void)persistence::folders::delete_folders_under_path(services.db, endpoint.source_id, folder_path);
    co_return Outcome<void>{};
}

} // namespace quillmoor::operations::network_ops
