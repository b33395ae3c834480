/*
 * Writes and reads small files straight through system calls. A new file goes from create_new_file
 * through set_file_mode and write_all to close_checked, which takes the descriptor over, so it
 * comes last. Failures carry errno and its text without the path.
 */
#include "platform/sys_private_files.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor::platform::sys {

namespace {

support::Error system_error(int code) { return support::make_error(support::ErrorKind::Io, std::strerror(code), code); }

} // namespace

Result<Fd> create_new_file(const std::string& path, mode_t mode) {
    // The kernel takes the umask off `mode` here; set_file_mode afterwards gives the exact bits.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(system_error(errno));
    return Fd(fd);
}

Result<void> set_file_mode(const Fd& fd, mode_t mode) {
    if (::fchmod(fd.get(), mode) != 0) return std::unexpected(system_error(errno));
    return {};
}

Result<void> write_all(const Fd& fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        // After a short write of 3 out of 10 bytes, the view holds the other 7 for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> close_checked(Fd fd) {
    // Released first, so the Fd does not close the number again. On EINTR Linux has already freed
    // it, and a retry could close a descriptor another thread just got.
    if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(system_error(errno));
    return {};
}

Result<std::string> read_whole_file(const std::string& path) {
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) return std::unexpected(system_error(errno));
    Fd fd(raw);
    std::string content;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        // Only a read of 0 bytes marks the end; a short read just continues the loop.
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace quillmoor::platform::sys
