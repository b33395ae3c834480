/*
 * Brings share files to local disk, either into a staging folder or beside their final place, and
 * puts them where they belong. Downloads are retried, then checked against the listed size before
 * they are handed on. Placing sets the ordinary file mode first and replaces an existing target.
 * The staging folder object removes its whole tree when destroyed, so staged files must be placed
 * before it goes. A separate walk counts the files below a folder.
 */
#include "operations/network_ops/staging.hpp"

#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "network/connector/download_check.hpp"
#include "operations/local/file_transfer.hpp"
#include "operations/local/partial_file.hpp"
#include "operations/network_ops/log.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::operations::network_ops {

namespace fs = std::filesystem;

Outcome<StagingFolder> StagingFolder::create(const std::string& prefix) {
    auto made = platform::make_private_temp_folder(prefix);
    if (!made) return std::unexpected("Failed to create staging folder: " + made.error().message);
    return StagingFolder(std::move(*made));
}

// An empty path means there is nothing to remove. A destructor cannot report failure, so it is
// only logged.
StagingFolder::~StagingFolder() {
    if (m_path.empty()) return;
    if (auto removed = platform::sys::remove_tree(m_path.string()); !removed)
        logger()->warn("could not remove the staging folder {}: {}", m_path.string(), removed.error().message);
}

asio::awaitable<Outcome<fs::path>> download_to_staging(const NetworkEndpoint& endpoint, std::string remote_path,
                                                       fs::path dir, std::optional<std::uint64_t> listed_size) {
    auto downloading = network::retry::with_retry(
        "download_to_temp", [&] { return endpoint.connector->download_to_temp(endpoint.context, remote_path, dir); },
        endpoint.sleep);
    auto staged = co_await std::move(downloading);
    // A cancelled transfer becomes the plain constant, so callers can tell a stop from a failure
    // by comparison.
    if (!staged && network::connector::is_transfer_cancelled(staged.error()))
        co_return std::unexpected(std::string(OPERATION_CANCELLED));
    if (!staged) co_return std::unexpected(staged.error().display());
    auto whole = network::connector::check_download_length(*staged, remote_path, listed_size);
    if (!whole) co_return std::unexpected(whole.error().display());
    co_return *staged;
}

asio::awaitable<Outcome<void>> download_into_place(const NetworkEndpoint& endpoint, std::string remote_path,
                                                   std::string target, std::optional<std::uint64_t> listed_size) {
    // The bytes go to the partial file's own path, so an existing `target` stays untouched until
    // the download has finished and passed its length check.
    local::PartialFile partial(target);
    const fs::path file = partial.path();
    auto downloading = network::retry::with_retry(
        "download_to_file", [&] { return endpoint.connector->download_to_file(endpoint.context, remote_path, file); },
        endpoint.sleep);
    auto fetched = co_await std::move(downloading);
    if (!fetched && network::connector::is_transfer_cancelled(fetched.error()))
        co_return std::unexpected(std::string(OPERATION_CANCELLED));
    if (!fetched) co_return std::unexpected(fetched.error().display());
    auto whole = network::connector::check_download_length(file, remote_path, listed_size);
    if (!whole) co_return std::unexpected(whole.error().display());
    auto place_failure = [&](const std::string& why) {
        return std::unexpected(fmt::format("Failed to place {}: {}", fs::path(target).filename().string(), why));
    };
    // The download is private while partial; the placed file gets the mode of any new file.
    if (auto mode = platform::sys::set_file_mode(partial.path(), platform::sys::new_file_mode()); !mode)
        co_return place_failure(mode.error().message);
    if (auto placed = partial.place(local::ExistingTarget::Replace); !placed)
        co_return place_failure(placed.error().message);
    co_return Outcome<void>{};
}

// A file that is missing or cannot be removed is ignored, so cleaning up never hides the result
// being reported.
void cleanup_temp(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Consumes the staged file: it is renamed away, or cleanup is attempted on the other paths, so
// callers must not use it afterwards.
Outcome<void> place_staged_file(const fs::path& staged, const std::string& target) {
    // The staged copy is private; the placed file gets the mode of any new file.
    if (auto mode = platform::sys::set_file_mode(staged.string(), platform::sys::new_file_mode()); !mode) {
        cleanup_temp(staged);
        return std::unexpected(
            fmt::format("Failed to place {}: {}", fs::path(target).filename().string(), mode.error().message));
    }
    // A rename cannot cross file systems, and staging may lie on another one than the target. Any
    // rename failure falls through to the byte copy, whose error is the one reported.
    auto renamed = platform::sys::rename_entry(staged.string(), target, platform::sys::RenameMode::Replace);
    if (renamed) return {};
    auto copied = local::copy_entry_bytes(staged.string(), target, local::ExistingTarget::Replace,
                                          platform::sys::CopyMetadata::Mode);
    cleanup_temp(staged);
    if (!copied)
        return std::unexpected(
            fmt::format("Failed to place {}: {}", fs::path(target).filename().string(), copied.error().message));
    return {};
}

// Counts what is not a folder: with `a`, `b` and `sub/c` the result is 3. Sockets and the like
// count as well, so the number can exceed the files an upload reports. Folders that cannot be read
// add nothing and raise no error.
std::uint64_t walk_count_files(const fs::path& folder) {
    std::uint64_t count = 0;
    std::set<std::pair<dev_t, ino_t>> visited;
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        fs::path current = std::move(stack.back());
        stack.pop_back();
        auto st = platform::sys::file_status(current.string(), platform::sys::Follow::Links);
        // Links to folders are followed, so a folder already seen is dropped here; a link back to
        // the root would otherwise never let the loop end.
        if (!st || !visited.insert({st->st_dev, st->st_ino}).second) continue;
        std::error_code ec;
        fs::directory_iterator it(current, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            // An entry whose type cannot be read sets `kind` and is left out of the count.
            if (it->is_directory(kind))
                stack.push_back(it->path());
            else if (!kind)
                ++count;
        }
    }
    return count;
}

} // namespace quillmoor::operations::network_ops
