#include "platform/sys_space.hpp"

#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/statvfs.h>

#include "platform/sys.hpp"

namespace quillmoor::platform::sys {

support::Result<std::uint64_t> available_bytes(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        return std::unexpected(support::make_error(support::ErrorKind::InvalidInput, "path contains a NUL byte"));
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        int code = errno;
        return std::unexpected(support::make_error(support::ErrorKind::Io, describe_errno(path, code), code));
    }
    std::uint64_t blocks = info.f_bavail, fragment = info.f_frsize;
    if (fragment != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / fragment)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * fragment;
}

} // namespace quillmoor::platform::sys
