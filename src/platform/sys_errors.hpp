#pragma once

// Inside platform only: the error a failed system call answers with.

#include <string_view>

#include "platform/sys.hpp"
#include "support/error.hpp"

namespace quillmoor::platform::sys {

// "Failed to {what}: {subject}: {strerror} (os error {code})", of kind Io,
// carrying the errno.
inline support::Error errno_error(std::string_view what, std::string_view subject, int code) {
    return support::make_error(support::ErrorKind::Io, support::failed_to(what, describe_errno(subject, code)), code);
}

} // namespace quillmoor::platform::sys
