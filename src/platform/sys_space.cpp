/*
 * Answers how much room a volume has and which volume a path lies on. Both volume_space and
 * volume_identity first refuse a path with a NUL byte, then ask the kernel, and turn errno into an
 * error that describes the path. available_bytes is the first figure of volume_space.
 */
#include "platform/sys_space.hpp"

#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fmt/format.h>

#include "platform/sys.hpp"

namespace quillmoor::platform::sys {

namespace {

support::Error path_error(const std::string& path, int code) {
    return support::make_error(support::ErrorKind::Io, describe_errno(path, code), code);
}

// c_str() would end at the NUL, so the kernel would answer for a shorter, different path.
support::Result<void> no_nul(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        return std::unexpected(support::make_error(support::ErrorKind::InvalidInput, "path contains a NUL byte"));
    return {};
}

std::uint64_t saturating_product(std::uint64_t blocks, std::uint64_t fragment) {
    // Dividing first finds the overflow before it happens: with fragment 4096 the limit is 2^52 -
    // 1 blocks, so 2^52 blocks give the maximum instead of wrapping to 0. The zero test keeps the
    // division defined.
    if (fragment != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / fragment)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * fragment;
}

} // namespace

support::Result<VolumeSpace> volume_space(const std::string& path) {
    if (auto valid = no_nul(path); !valid) return std::unexpected(valid.error());
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::unexpected(path_error(path, errno));
    return VolumeSpace{saturating_product(info.f_bavail, info.f_frsize),
                       saturating_product(info.f_blocks, info.f_frsize)};
}

support::Result<std::uint64_t> available_bytes(const std::string& path) {
    auto space = TRY(volume_space(path));
    return space.available;
}

support::Result<std::string> volume_identity(const std::string& path) {
    if (auto valid = no_nul(path); !valid) return std::unexpected(valid.error());
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return std::unexpected(path_error(path, errno));
    auto low = static_cast<unsigned>(info.f_fsid.__val[0]), high = static_cast<unsigned>(info.f_fsid.__val[1]);
    // An id of all zeros counts as none. Halves 0x1 (low) and 0xab (high) give
    // "fsid:000000ab00000001"; the prefix keeps such names apart from the device form below.
    if (low != 0 || high != 0) return fmt::format("fsid:{:08x}{:08x}", high, low);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::unexpected(path_error(path, errno));
    return fmt::format("dev:{}:{}", major(status.st_dev), minor(status.st_dev));
}

} // namespace quillmoor::platform::sys
