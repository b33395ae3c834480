#include "platform/sys_space.hpp"

#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/statvfs.h>

#include "platform/sys.hpp"

namespace quillmoor::platform::sys {

namespace {

std::uint64_t saturating_product(std::uint64_t blocks, std::uint64_t fragment) {
    if (fragment != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / fragment)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * fragment;
}

} // namespace

support::Result<VolumeSpace> volume_space(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        return std::unexpected(support::make_error(support::ErrorKind::InvalidInput, "path contains a NUL byte"));
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        int code = errno;
        return std::unexpected(support::make_error(support::ErrorKind::Io, describe_errno(path, code), code));
    }
    return VolumeSpace{saturating_product(info.f_bavail, info.f_frsize),
                       saturating_product(info.f_blocks, info.f_frsize)};
}

support::Result<std::uint64_t> available_bytes(const std::string& path) {
    auto space = TRY(volume_space(path));
    return space.available;
}

} // namespace quillmoor::platform::sys
