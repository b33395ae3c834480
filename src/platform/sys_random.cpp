/*
 * Fills a buffer from getrandom, looping because one call may give fewer bytes than asked for; an
 * empty buffer succeeds without a call.
 */
#include "platform/sys_random.hpp"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

namespace quillmoor::platform::sys {

support::Result<void> fill_random(std::span<std::byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            // Kept at once, as the calls that build the error may change errno.
            int code = errno;
            if (code == EINTR) continue;
            return std::unexpected(support::make_error(
                support::ErrorKind::Io, support::failed_to("read random bytes", std::strerror(code)), code));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace quillmoor::platform::sys
