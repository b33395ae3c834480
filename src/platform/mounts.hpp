#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace quillmoor::platform::mounts {

// The file-system type name ("ext4", "proc", "devtmpfs", ...) of the mount whose
// device is `device`, from /proc/self/mountinfo; empty when it cannot be told.
std::optional<std::string> file_system_name(dev_t device);

// True for the kernel's pseudo file systems, which hold no user files and
// must never be walked (proc, sysfs, devtmpfs, cgroup and the like).
bool is_pseudo_file_system(std::string_view name);

} // namespace quillmoor::platform::mounts
