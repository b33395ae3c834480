#include "platform/sys_at.hpp"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor::platform::sys {

namespace {

support::Error errno_error(std::string_view what, std::string_view path, int code) {
    return support::make_error(support::ErrorKind::Io, support::failed_to(what, describe_errno(path, code)), code);
}

} // namespace

Result<Fd> open_for_reading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_error("open", path, errno));
    return Fd(fd);
}

Result<Fd> open_or_create_dir_at(int dir, const std::string& name, mode_t mode) {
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
        work();
    });
    worker.join();
    return outcome;
}

} // namespace quillmoor::platform::sys
