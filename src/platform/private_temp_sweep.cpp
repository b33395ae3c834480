// The start-up sweep of the private temporary folder (declared in
// private_temp.hpp): what processes of ours that are gone left behind.

#include <charconv>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/private_temp.hpp"
#include "platform/sys_files.hpp"
#include "platform/sys_process.hpp"

namespace quillmoor::platform {

namespace fs = std::filesystem;

namespace {

// A run folder is dead when its lock can be taken. Opening the lock again
// gives a description of its own, so this process's own runs stay locked
// against it too. A folder without a lock is a run that died while being made.
bool run_is_dead(const fs::path& run) {
    int fd = ::open((run / RUN_LOCK_NAME).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    bool dead = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return dead;
}

// The pid in "{prefix}{pid}-…", when the name has that form.
std::optional<std::uint32_t> pid_after(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    std::uint32_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-') return std::nullopt;
    return pid;
}

// Downloads of earlier versions lay loose in the shared folder as
// "webdav-{pid}-…" and "s3-{pid}-…": one is dead when its process is.
bool is_dead_loose_download(std::string_view name) {
    for (std::string_view prefix : {"webdav-", "s3-"})
        if (auto pid = pid_after(name, prefix)) return !sys::process_exists(*pid);
    return false;
}

// An earlier version's staging folder ("quillmoor_net_…") is dead when it
// holds such downloads and nothing else.
bool is_dead_staging_folder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    bool any = false;
    for (; !ec && it != end; it.increment(ec)) {
        if (!is_dead_loose_download(it->path().filename().native())) return false;
        any = true;
    }
    return !ec && any;
}

bool is_dead_entry(const fs::directory_entry& entry) {
    std::string name = entry.path().filename().native();
    std::error_code ec;
    bool folder = entry.is_directory(ec) && !entry.is_symlink(ec);
    if (folder && name.starts_with(RUN_FOLDER_PREFIX)) return run_is_dead(entry.path());
    if (folder && pid_after(name, STARTING_RUN_PREFIX))
        return !sys::process_exists(*pid_after(name, STARTING_RUN_PREFIX));
    if (folder && name.starts_with("quillmoor_net")) return is_dead_staging_folder(entry.path());
    return !folder && is_dead_loose_download(name);
}

} // namespace

TempSweep remove_dead_runs() {
    TempSweep sweep;
    auto root = private_temp_root();
    if (!root) return sweep;
    std::vector<fs::path> dead;
    std::error_code ec;
    fs::directory_iterator it(*root, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (is_dead_entry(*it)) dead.push_back(it->path());
    for (const auto& path : dead) (sys::remove_tree(path.string()) ? sweep.removed : sweep.failed) += 1;
    return sweep;
}

} // namespace quillmoor::platform
