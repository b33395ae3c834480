// "upload_external_files": files and folders dropped from outside the
// catalogue, uploaded into a cloud folder without replacing anything there.

#include <fmt/format.h>

#include "commands/file_operations/cloud_items.hpp"
#include "commands/file_operations/cloud_run.hpp"
#include "operations/cloud/items.hpp"
#include "operations/cloud/transfer.hpp"
#include "operations/folder/trees.hpp"
#include "operations/local/paths.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/sources.hpp"
#include "platform/sys_files.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file_operations {

namespace cloud = operations::cloud;
namespace folder = operations::folder;
using models::source::CloudProvider;
using operations::types::OperationAction;
using operations::types::OperationStatus;

namespace {

// Lives in the command's coroutine frame; upload_body only refers to it, so it must outlast the
// whole run.
struct UploadRequest {
    std::vector<std::string> paths;
    CloudProvider provider = CloudProvider::Dropbox;
    std::string account_id;
    std::string folder_id;
    std::string folder_path;
};

// Any failure to read the status comes out as none, not just a missing file.
std::optional<struct stat> followed_status(const std::string& path) {
    auto st = platform::sys::file_status(path, platform::sys::Follow::Links);
    if (!st) return std::nullopt;
    return *st;
}

// Counts each path as one, readable or not, and adds the contents of folders: two files and a
// folder with four items inside make 1 + 1 + 5 = 7.
std::uint64_t total_of(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const auto& path : paths) {
        auto st = followed_status(path);
        total += 1;
        if (st && S_ISDIR(st->st_mode)) total += folder::count_local_folder_items(path);
    }
    return total;
}

// The fallback changes only the name used on the drive; the upload still reads from the original
// path.
std::string item_name(const std::string& path) {
    std::string name = operations::local::last_component(path);
    if (name.empty() || !support::utf8::is_valid_utf8(name)) return "unknown";
    return name;
}

asio::awaitable<CommandOutput> upload_body(CloudRun& run, const UploadRequest& r) {
    // Answered before start(), so an empty drop sends no progress events.
    if (r.paths.empty()) co_return answer_record(OperationResult::success(0));
    run.start(OperationAction::Copy, total_of(r.paths));
    cloud::ItemRef parent{r.folder_path, r.folder_id};
    std::uint64_t processed = 0;
    std::vector<FailedFile> failed;
    for (std::size_t i = 0; i < r.paths.size(); ++i) {
        const std::string& path = r.paths[i];
        // Checked between top-level items, while a transfer already under way is reached through
        // the stop token. The item at `i` has not begun, so it heads the list of those not
        // reached.
        if (run.cancelled()) {
            std::vector<std::string> rest(r.paths.begin() + static_cast<std::ptrdiff_t>(i), r.paths.end());
            co_return run.cancelled_answer(processed, std::move(failed), rest);
        }
        // Read afresh instead of kept from the count, since the path may have vanished or changed
        // while earlier items were uploading.
        auto st = followed_status(path);
        if (!st) {
            failed.push_back({path, "File not found"});
            continue;
        }
        std::string name = item_name(path);
        // Steps before the transfer, so the progress shows the name of the item being worked on.
        run.tracker().step(name);
        if (!S_ISDIR(st->st_mode)) {
            auto uploaded = co_await cloud::upload_to_cloud(run.runtime(), path, r.account_id, parent, name, r.provider,
                                                            true, run.stop_token());
            if (uploaded)
                ++processed;
            else
                failed.push_back({path, uploaded.error()});
            continue;
        }
        // The folder has to exist first, because the reference returned here is the parent its
        // contents are uploaded into.
        auto made = co_await cloud::create_folder(run.runtime(), r.account_id, parent, name, r.provider);
        if (!made) {
            failed.push_back({path, "Failed to create cloud folder: " + made.error()});
            continue;
        }
        // The folder counts as soon as it is made, apart from its contents. If it is the only path
        // and its contents then fail, processed is 1 and failed holds one entry, so the answer is
        // a partial success, not an error.
        ++processed;
        std::vector<std::string> refused;
        folder::TreeControl control{run.stop_token(), &refused};
        // Shares the run's tracker and stop token, so nested items advance the same progress and a
        // cancel reaches them too. On success it returns how many items it handled, which are
        // added to the folder's own one.
        auto inner = co_await folder::upload_folder_contents_recursive(run.runtime(), path, r.account_id, *made,
                                                                       r.provider, true, run.tracker(), control);
        if (inner)
            processed += *inner;
        else
            failed.push_back({path, "Failed to upload folder contents: " + inner.error()});
    }
    run.tracker().emit(OperationStatus::Completed);
    run.cloud_files_changed(r.account_id);
    if (failed.empty()) co_return answer_record(OperationResult::success(processed));
    if (processed > 0) co_return answer_record(OperationResult::partial(processed, std::move(failed)));
    // Reached only when nothing was processed and at least one item failed. Two failures join as
    // "a: reason, b: reason".
    std::string joined;
    for (const auto& f : failed) joined += (joined.empty() ? "" : ", ") + fmt::format("{}: {}", f.path, f.error);
    co_return answer_record(OperationResult::error("All files failed to upload: " + joined));
}

} // namespace

void register_cloud_uploads(CommandRegistry& registry) {
    registry.add_catalogue("upload_external_files", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        UploadRequest request;
        CO_TRY_ASSIGN(request.paths, call.arg<std::vector<std::string>>("sourcePaths"));
        CO_TRY_ASSIGN(request.provider, call.arg<CloudProvider>("provider"));
        CO_TRY_ASSIGN(request.account_id, call.arg<std::string>("accountId"));
        CO_TRY_ASSIGN(request.folder_id, call.arg<std::string>("folderId"));
        CO_TRY_ASSIGN(request.folder_path, call.arg<std::string>("folderPath"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        std::vector<std::int64_t> sources;
        // An account without a source leaves the list empty: the upload still runs, but no count
        // is announced afterwards.
        if (auto id = persistence::files::get_source_id_for_cloud_account(*s.db, request.account_id, request.provider))
            sources.push_back(*id);
        // Holding `request` by reference works because this coroutine stays suspended, with its
        // locals alive, until the awaited run ends.
        auto body = [&request](CloudRun& run) { return upload_body(run, request); };
        co_return co_await run_cloud_operation(call.runtime(), s, std::move(sources), body);
    });
}

} // namespace quillmoor::commands::file_operations
