/*
 * Asks the kernel about process ids without sending a real signal.
 */
#include "platform/sys_process.hpp"

#include <cerrno>
#include <limits>

#include <signal.h>
#include <unistd.h>

namespace quillmoor::platform::sys {

std::uint32_t current_pid() { return static_cast<std::uint32_t>(::getpid()); }

bool process_exists(std::uint32_t pid) {
    // A larger id would turn negative in the cast, and kill takes negative ids as groups.
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

} // namespace quillmoor::platform::sys
