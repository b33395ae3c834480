/*
 * Counts users of a resource through flock: each holds the file shared, and the last can turn its
 * hold exclusive. The lock lasts as long as the open descriptor, so the returned Fd must be kept.
 */
#include "platform/sys_use_lock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillmoor::platform::sys {

Result<Fd> hold_shared_use(const std::string& lock_path) {
    Fd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        int code = errno;
        return std::unexpected(support::make_error(support::ErrorKind::Io, describe_errno(lock_path, code), code));
    }
    // Waits while another holder has the lock exclusively.
    if (::flock(fd.get(), LOCK_SH) != 0) {
        int code = errno;
        return std::unexpected(support::make_error(support::ErrorKind::Io, describe_errno(lock_path, code), code));
    }
    return fd;
}

// After success, new hold_shared_use calls wait until this descriptor closes; after a failure the
// shared lock may be gone too.
bool sole_user(const Fd& lock) { return lock.get() >= 0 && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0; }

} // namespace quillmoor::platform::sys
