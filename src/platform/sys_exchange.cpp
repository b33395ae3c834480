/*
 * Swaps two paths or makes a uniquely named folder, turning a failed call's errno into an Io
 * error.
 */
#include "platform/sys_exchange.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/sys.hpp"

namespace quillmoor::platform::sys {

support::Result<void> exchange_paths(const std::string& a, const std::string& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
    // Kept at once, since building the message could change errno.
    int code = errno;
    return std::unexpected(support::make_error(support::ErrorKind::Io, describe_errno(b, code), code));
}

support::Result<std::string> make_unique_directory(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp overwrites the six X characters in place, so `pattern` then holds the new folder's
    // path.
    if (::mkdtemp(pattern.data())) return pattern;
    int code = errno;
    return std::unexpected(support::make_error(support::ErrorKind::Io, describe_errno(prefix, code), code));
}

} // namespace quillmoor::platform::sys
