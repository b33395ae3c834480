#include "operations/network_ops/folder_upload.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <sys/stat.h>

#include "operations/network_ops/remote_calls.hpp"
#include "operations/network_ops/rows.hpp"
#include "operations/network_ops/upload.hpp"
#include "persistence/folders/folders.hpp"
#include "platform/sys_files.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::operations::network_ops {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t PARALLEL_UPLOADS = 4;

auto logger() { return support::log::get("quillmoor_lib::operations::network_ops"); }

struct Walk {
    const ShareServices& services;
    const NetworkEndpoint& endpoint;
    FileProgress on_file;
    StopRequested stop;
    UploadReport report;
    std::vector<std::pair<fs::path, std::string>> stack;
    // Folders entered, by (device, inode): a link back up the tree is met once.
    std::set<std::pair<dev_t, ino_t>> visited;
};

bool first_visit(Walk& walk, const struct stat& st) { return walk.visited.insert({st.st_dev, st.st_ino}).second; }

asio::awaitable<Outcome<void>> upload_entry(Walk& walk, const fs::directory_entry& entry, const std::string& remote) {
    const std::string path = entry.path().string();
    std::string name = entry.path().filename().string();
    if (!support::utf8::is_valid_utf8(name)) {
        walk.report.skipped.push_back({support::utf8::lossy_utf8(path), "The name is not valid UTF-8"});
        co_return Outcome<void>{};
    }
    auto st = platform::sys::file_status(path, platform::sys::Follow::Links);
    if (!st) co_return std::unexpected(fmt::format("Failed to inspect {}: {}", path, st.error().message));
    std::string child = join_remote(remote, name);
    if (S_ISDIR(st->st_mode)) {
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
    if (walk.stop && walk.stop()) co_return std::unexpected(std::string(OPERATION_CANCELLED));
    auto uploading = upload_with_integrity(walk.endpoint, entry.path(), child);
    CO_TRY_ASSIGN(auto placed, co_await std::move(uploading));
    (void)insert_network_file(walk.services.db, walk.endpoint.source_id, placed);
    ++walk.report.files;
    walk.report.placed.push_back(path);
    if (walk.on_file) walk.on_file(name);
    co_return Outcome<void>{};
}

// The files of one folder, shared by the uploaders that take them in turn.
struct FileQueue {
    std::vector<fs::directory_entry> files;
    std::string remote;
    std::size_t next = 0;
    std::optional<std::string> failure;
    int running = 0;
};

// One of the uploaders of a folder: takes the next file until none is left
// or one has failed. All of them run on the walk's strand, so the report,
// the rows and the queue are only ever touched by one at a time.
asio::awaitable<void> upload_files(Walk* walk, FileQueue* queue) {
    while (queue->next < queue->files.size() && !queue->failure) {
        const fs::directory_entry& entry = queue->files[queue->next++];
        auto uploading = upload_entry(*walk, entry, queue->remote);
        auto uploaded = co_await std::move(uploading);
        if (!uploaded && !queue->failure) queue->failure = uploaded.error();
    }
}

// Each file costs several round trips to the share, most of them waiting:
// a few uploads at once keep the link busy, as rclone and the S3 tools do.
asio::awaitable<Outcome<void>> upload_folder_files(Walk& walk, FileQueue& queue) {
    if (queue.files.empty()) co_return Outcome<void>{};
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer all_done(executor, asio::steady_timer::time_point::max());
    int uploaders = static_cast<int>(std::min<std::size_t>(PARALLEL_UPLOADS, queue.files.size()));
    queue.running = uploaders;
    for (int i = 0; i < uploaders; ++i)
        asio::co_spawn(executor, upload_files(&walk, &queue), [&queue, &all_done](std::exception_ptr thrown) {
            if (thrown && !queue.failure) queue.failure = "Failed to upload a file: unexpected error";
            if (--queue.running == 0) all_done.cancel();
        });
    // Uploaders that never had to wait are done already; the others end the
    // wait (as "cancelled") with the last of them. Both run on this strand,
    // so none can finish between this test and the wait.
    if (queue.running > 0) {
        std::error_code ended;
        auto waiting = all_done.async_wait(asio::redirect_error(asio::use_awaitable, ended));
        co_await std::move(waiting);
    }
    if (queue.failure) co_return std::unexpected(std::move(*queue.failure));
    co_return Outcome<void>{};
}

// Folders first, in walk order (each is made on the share before anything
// goes into it), then the folder's files several at a time.
asio::awaitable<Outcome<void>> upload_tree_on_strand(Walk* walk) {
    while (!walk->stack.empty()) {
        auto [folder, remote] = std::move(walk->stack.back());
        walk->stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec) co_return std::unexpected(fmt::format("Failed to read folder {}: {}", folder.string(), ec.message()));
        FileQueue queue;
        queue.remote = remote;
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            std::error_code kind;
            if (it->is_regular_file(kind) && !kind) {
                queue.files.push_back(*it);
                continue;
            }
            auto uploading = upload_entry(*walk, *it, remote);
            CO_TRY_VOID(co_await std::move(uploading));
        }
        if (ec)
            co_return std::unexpected(fmt::format("Failed to read an entry in {}: {}", folder.string(), ec.message()));
        auto sending = upload_folder_files(*walk, queue);
        CO_TRY_VOID(co_await std::move(sending));
    }
    co_return Outcome<void>{};
}

asio::awaitable<Outcome<void>> upload_tree(Walk& walk) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto walking = asio::co_spawn(strand, upload_tree_on_strand(&walk), asio::use_awaitable);
    co_return co_await std::move(walking);
}

} // namespace

asio::awaitable<Outcome<UploadReport>> upload_folder_to_network(const ShareServices& services,
                                                               const NetworkEndpoint& endpoint, fs::path local_root,
                                                               std::string target, FileProgress on_file,
                                                               TargetKind kind, StopRequested stop) {
    Walk walk{services, endpoint, std::move(on_file), std::move(stop), {}, {}, {}};
    Outcome<void> done;
    auto root = platform::sys::file_status(local_root.string(), platform::sys::Follow::Links);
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
    if (kind == TargetKind::CreatedNew) {
        auto rolling_back = delete_network_folder(services, endpoint, target);
        auto rolled_back = co_await std::move(rolling_back);
        if (!rolled_back)
            logger()->warn("network folder upload rollback failed for {}: {}", target, rolled_back.error());
    } else {
        logger()->warn("network folder merge into {} failed part-way; leaving the destination in place rather than "
                       "deleting it",
                       target);
    }
    co_return std::unexpected(done.error());
}

asio::awaitable<Outcome<void>> delete_network_folder(const ShareServices& services, const NetworkEndpoint& endpoint,
                                                     std::string folder_path) {
    auto deleting = delete_remote(endpoint, folder_path);
    CO_TRY_VOID(co_await std::move(deleting));
    CO_TRY_VOID(delete_folder_rows(services.db, endpoint.source_id, folder_path));
    (void)persistence::folders::delete_folders_under_path(services.db, endpoint.source_id, folder_path);
    co_return Outcome<void>{};
}

} // namespace quillmoor::operations::network_ops
