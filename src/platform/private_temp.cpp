#include "platform/private_temp.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/sys_files.hpp"

namespace quillmoor::platform {

namespace fs = std::filesystem;

namespace {

support::Error io_error(std::string_view what, const fs::path& path, int err) {
    return support::make_error(support::ErrorKind::Io,
                               support::failed_to(fmt::format("{} {}", what, path.string()), std::strerror(err)), err);
}

// A run folder and the descriptor whose lock marks it as in use; the
// descriptor stays open until the folder is removed or the process ends.
struct RunFolder {
    fs::path path;
    int lock_fd = -1;
};

// Run folders by the root they were made in: tests move $TMPDIR between cases.
struct RunFolders {
    std::mutex mutex;
    std::map<fs::path, RunFolder> by_root;
};

RunFolders& run_folders() {
    static RunFolders folders;
    return folders;
}

bool is_real_folder(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The lock is taken before the folder gets its "run-" name, so a sweep by
// another process never meets this folder unlocked. O_CLOEXEC: programs we
// launch must not keep a dead run's folder looking alive.
support::Result<int> lock_new_run(const fs::path& starting) {
    fs::path lock = starting / RUN_LOCK_NAME;
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(io_error("create", lock, errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(io_error("lock", lock, err));
    }
    return fd;
}

support::Result<RunFolder> make_run_folder(const fs::path& root) {
    std::string pattern = (root / fmt::format("{}{}-XXXXXX", STARTING_RUN_PREFIX, ::getpid())).string();
    if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(io_error("create", pattern, errno));
    fs::path starting(pattern);
    auto fd = lock_new_run(starting);
    fs::path run =
        root / (std::string(RUN_FOLDER_PREFIX) + pattern.substr(pattern.rfind('/') + 1 + STARTING_RUN_PREFIX.size()));
    if (fd && ::rename(starting.c_str(), run.c_str()) == 0) return RunFolder{run, *fd};
    auto error = fd ? io_error("name", run, errno) : fd.error();
    if (fd) ::close(*fd);
    (void)sys::remove_tree(starting.string());
    return std::unexpected(error);
}

} // namespace

// The shared temporary folder lets anyone create names in it, so ours must be
// made with mkdir (which fails on an existing name) or be verified to be a real
// folder owned by us with no access for others before anything goes inside.
support::Result<fs::path> private_temp_root() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = (tmp && tmp[0] == '/') ? fs::path(tmp) : fs::path("/tmp");
    fs::path dir = base / fmt::format("quillmoor-{}", getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(io_error("create", dir, errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return std::unexpected(io_error("inspect", dir, errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::unexpected(support::make_error(
            support::ErrorKind::Io, support::failed_to("use temporary folder " + dir.string(), "it is not ours")));
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        return std::unexpected(io_error("protect", dir, errno));
    return dir;
}

support::Result<fs::path> private_temp_dir() {
    auto root = TRY(private_temp_root());
    auto& folders = run_folders();
    std::lock_guard guard(folders.mutex);
    if (auto known = folders.by_root.find(root); known != folders.by_root.end()) {
        if (is_real_folder(known->second.path)) return known->second.path;
        ::close(known->second.lock_fd);
        folders.by_root.erase(known);
    }
    auto made = TRY(make_run_folder(root));
    folders.by_root.emplace(root, made);
    // A process that ends through exit() (helpers, tests) takes its run folder with it.
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit([] { remove_private_temp_dirs(); }); });
    return made.path;
}

support::Result<fs::path> make_private_temp_folder(std::string_view prefix) {
    auto dir = TRY(private_temp_dir());
    std::string pattern = (dir / fmt::format("{}XXXXXX", prefix)).string();
    if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(io_error("create", pattern, errno));
    return fs::path(pattern);
}

// The lock goes last, so no sweep takes the folder while it is being emptied.
void remove_private_temp_dirs() {
    auto& folders = run_folders();
    std::lock_guard guard(folders.mutex);
    for (auto& [root, run] : folders.by_root) {
        (void)sys::remove_tree(run.path.string());
        ::close(run.lock_fd);
    }
    folders.by_root.clear();
}

} // namespace quillmoor::platform
