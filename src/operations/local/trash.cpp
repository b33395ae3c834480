/*
 * Hands a path to the system trash on a detached thread and turns its answer, or a timeout, into a
 * result. trash_one() gives trash_one_with() the real call and wait; trash_and_confirm() adds a
 * look at the disk before and after, which can overrule an error.
 */
#include "operations/local/trash.hpp"

#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <sys/stat.h>

#include "operations/local/log.hpp"
#include "operations/local/paths.hpp"
#include "platform/sys_files.hpp"
#include "platform/trash.hpp"

namespace quillmoor::operations::local {

namespace sys = platform::sys;

namespace {

bool parent_is_read_only(const std::string& path) {
    std::string parent = parent_folder(path);
    if (parent.empty()) return false;
    auto st = sys::file_status(parent, sys::Follow::Links);
    // True only when owner, group and others all lack the write bit: mode 0555 is refused, 0755 is
    // not. A parent that cannot be examined is left for the Trash call to judge.
    return st && (st->st_mode & 0222) == 0;
}

} // namespace

std::expected<void, std::string> trash_one_with(const std::string& path, const TrashCall& call,
                                                std::chrono::milliseconds wait) {
    if (parent_is_read_only(path))
        return std::unexpected(fmt::format("Failed to move '{}' to trash: its parent directory is not writable", path));
    // Shared with the worker, which may still set its answer after this function has timed out and
    // returned.
    auto answer = std::make_shared<std::promise<support::Result<void>>>();
    auto reply = answer->get_future();
    // The worker owns its copies; a late answer after the wait goes nowhere.
    std::thread([answer, path, call] { answer->set_value(call(path)); }).detach();
    // Giving up does not stop the worker, so the item may still reach the Trash after this error.
    if (reply.wait_for(wait) != std::future_status::ready)
        return std::unexpected(fmt::format("Failed to move '{}' to trash: the system trash did not respond within {}s",
                                           path, std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    auto result = reply.get();
    if (!result) return std::unexpected(fmt::format("Failed to move '{}' to trash: {}", path, result.error().message));
    return {};
}

std::expected<void, std::string> trash_one(const std::string& path) {
    return trash_one_with(path, platform::trash::move_to_trash, TRASH_WAIT);
}

DeleteFileResult trash_and_confirm(const std::string& path) {
    // Looked up before the call; otherwise a path that never existed would count as trashed after
    // a failure.
    bool existed = sys::entry_exists(path);
    auto trashed = trash_one(path);
    if (trashed) return {path, std::nullopt, true};
    if (existed && !sys::entry_exists(path)) {
        logger()->warn("trash: {} left its place although the Trash answered: {}", path, trashed.error());
        return {path, std::nullopt, true};
    }
    return {path, trashed.error(), false};
}

} // namespace quillmoor::operations::local
