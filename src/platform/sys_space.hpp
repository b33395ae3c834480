#pragma once

#include <cstdint>
#include <string>

#include "support/error.hpp"

namespace quillmoor::platform::sys {

// The bytes an unprivileged user may still write on the volume holding
// `path`: statvfs's available blocks times its fragment size, saturating.
// A path with a NUL byte is invalid input.
support::Result<std::uint64_t> available_bytes(const std::string& path);

// What the volume holding `path` has: the bytes an unprivileged user may
// still write, and its whole size, both saturating.
struct VolumeSpace {
    std::uint64_t available = 0;
    std::uint64_t total = 0;
};
support::Result<VolumeSpace> volume_space(const std::string& path);

// A name for the file system holding `path` (following links) that stays the
// same while its volume is unplugged and plugged in again: statfs's file
// system id, which ext4, btrfs and xfs derive from the volume's UUID, or the
// device number ("dev:8:17") where a file system reports no id. Another
// volume, or the folder left behind when one is unmounted, gives another name.
support::Result<std::string> volume_identity(const std::string& path);

} // namespace quillmoor::platform::sys
