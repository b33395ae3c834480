/*
 * Finds the type of the file system on a device by scanning the process's mount table, and tells
 * kernel-provided file systems from others by name. An unreadable table or an unlisted device
 * gives no name.
 */
#include "platform/mounts.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/sysmacros.h>

namespace quillmoor::platform::mounts {

namespace {

// Names must match exactly: "devtmpfs" is listed, "tmpfs" is not.
constexpr std::string_view PSEUDO_FILE_SYSTEMS[] = {
    "proc",    "sysfs",       "devtmpfs", "devpts",    "cgroup",   "cgroup2",    "debugfs",
    "tracefs", "securityfs",  "pstore",   "bpf",       "configfs", "mqueue",     "hugetlbfs",
    "fusectl", "binfmt_misc", "efivarfs", "selinuxfs", "nsfs",     "rpc_pipefs", "autofs",
};

// One mountinfo line: "36 35 98:0 /root /mnt rw - ext3 /dev/root rw". The
// device is the third field; the type is the first field after " - ".
std::optional<std::string> type_if_device_matches(const std::string& line, const std::string& wanted) {
    std::istringstream fields(line);
    std::string id, parent, device;
    if (!(fields >> id >> parent >> device) || device != wanted) return std::nullopt;
    // The number of optional fields before the separator varies, so the type cannot be found by
    // counting. In the line above, "98:0" yields "ext3".
    auto separator = line.find(" - ");
    if (separator == std::string::npos) return std::nullopt;
    std::istringstream tail(line.substr(separator + 3));
    std::string type;
    if (!(tail >> type)) return std::nullopt;
    return type;
}

} // namespace

std::optional<std::string> file_system_name(dev_t device) {
    std::ifstream mountinfo("/proc/self/mountinfo");
    // Built in mountinfo's own form, decimal "major:minor", so that plain string comparison works.
    std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(mountinfo, line))
        if (auto type = type_if_device_matches(line, wanted)) return type;
    return std::nullopt;
}

bool is_pseudo_file_system(std::string_view name) {
    return std::ranges::find(PSEUDO_FILE_SYSTEMS, name) != std::end(PSEUDO_FILE_SYSTEMS);
}

} // namespace quillmoor::platform::mounts
