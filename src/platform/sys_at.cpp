/*
 * Works on entries relative to an open folder's descriptor, so a path is not looked up again from
 * the root between steps. open_beneath first asks openat2 to resolve the whole path and, where
 * that call is unavailable, walks it folder by folder under similar limits. Opened descriptors are
 * handed back in an Fd that the caller owns. run_in_working_dir covers code that can only use the
 * working folder, by lending it a separate thread.
 */
#include "platform/sys_at.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/sys_errors.hpp"

namespace quillmoor::platform::sys {

namespace {

// O_NONBLOCK keeps the open of a pipe without a writer from waiting.
constexpr int READ_BENEATH_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// openat2 resolves the whole path under the kernel's rules at once; -1 with
// errno set as open does, ENOSYS where the kernel (or a sandbox) lacks it.
int openat2_beneath(int dir, const std::string& relative) {
    // Zeroed because the kernel refuses a mode without a creating flag.
    struct open_how how {};
    how.flags = READ_BENEATH_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how));
}

// Empty parts and "." are dropped, so "a//./b/" gives "a" and "b"; ".." is kept for the caller to
// refuse.
std::vector<std::string> path_components(const std::string& relative) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = std::min(relative.find('/', start), relative.size());
        auto part = relative.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        // For "a/b" start goes 0, 2, 4, and 4 is past the size of 3, which ends the loop.
        start = end + 1;
    }
    return parts;
}

// The same rule one component at a time, for kernels before openat2: every
// folder on the way is opened without following a link, and ".." is refused.
Result<Fd> open_by_components(int dir, const std::string& relative) {
    auto parts = path_components(relative);
    // Nothing is left of "" or ".", which name the folder itself, so the answer is EISDIR.
    if (parts.empty()) return std::unexpected(errno_error("open", relative, EISDIR));
    Fd current;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // EXDEV is also what openat2 reports for a path that leaves the folder. Here even "a/../b"
        // is refused, though it would stay inside.
        if (parts[i] == "..") return std::unexpected(errno_error("open", relative, EXDEV));
        bool last = i + 1 == parts.size();
        // O_PATH needs no read permission on the folders passed through; only the last part is
        // opened for reading.
        int flags = last ? READ_BENEATH_FLAGS : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Fd next(::openat(i == 0 ? dir : current.get(), parts[i].c_str(), flags));
        if (next.get() < 0) return std::unexpected(errno_error("open", relative, errno));
        // Closes the previous folder, which is no longer needed once the next part is open.
        current = std::move(next);
    }
    return current;
}

} // namespace

Result<Fd> open_beneath(int dir, const std::string& relative, BeneathWay way) {
    if (way == BeneathWay::PerComponent) return open_by_components(dir, relative);
    int fd = openat2_beneath(dir, relative);
    if (fd >= 0) return Fd(fd);
    // A sandbox may answer EPERM for a call it blocks, so that leads to the walk as well. Other
    // errors are final.
    if (errno != ENOSYS && errno != EPERM) return std::unexpected(errno_error("open", relative, errno));
    return open_by_components(dir, relative);
}

Result<Fd> open_for_reading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_error("open", path, errno));
    return Fd(fd);
}

Result<Fd> open_or_create_dir_at(int dir, const std::string& name, mode_t mode) {
    // EEXIST does not prove that a folder is there: the open below fails if the name is a file or
    // a link. An existing folder keeps its mode.
    if (::mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST)
        return std::unexpected(errno_error("create folder", name, errno));
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_error("open folder", name, errno));
    return Fd(fd);
}

Result<Fd> create_file_exclusive_at(int dir, const std::string& name, mode_t mode) {
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(errno_error("create file", name, errno));
    return Fd(fd);
}

Result<void> write_all(int fd, const std::byte* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno_error("write", "file", errno));
        // If 4 of 10 bytes were taken, the next round writes the remaining 6 from offset 4.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> rename_at(int dir, const std::string& from, const std::string& to) {
    if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) return std::unexpected(errno_error("rename", to, errno));
    return {};
}

Result<void> remove_file_at(int dir, const std::string& name) {
    if (::unlinkat(dir, name.c_str(), 0) != 0) return std::unexpected(errno_error("remove", name, errno));
    return {};
}

// unshare(CLONE_FS) gives the calling thread its own working folder, so the
// fchdir below moves only this short-lived thread.
Result<void> run_in_working_dir(int dir, const std::function<void()>& work) {
    Result<void> outcome;
    std::thread worker([&] {
        if (::unshare(CLONE_FS) != 0) {
            outcome = std::unexpected(errno_error("separate the working folder", "thread", errno));
            return;
        }
        if (::fchdir(dir) != 0) {
            outcome = std::unexpected(errno_error("enter folder", "destination", errno));
            return;
        }
        // An exception must not leave `work`: on this thread it would end the program. Failures
        // inside `work` do not reach `outcome` either.
        work();
    });
    // The join also makes it sound to read `outcome` without a lock, since the worker has finished
    // writing it.
    worker.join();
    return outcome;
}

} // namespace quillmoor::platform::sys
