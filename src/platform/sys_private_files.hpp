#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/sys.hpp"
#include "support/error.hpp"

// Whole-file system calls for small private files (the MCP endpoint file).
// Each error's message is the system's text alone (strerror), so callers can
// put it into their own sentence; errno_code tells why.
namespace quillmoor::platform::sys {

// Creates `path` for writing with O_CREAT | O_EXCL | O_NOFOLLOW and `mode`,
// so an existing file or a planted link is never opened.
Result<Fd> create_new_file(const std::string& path, mode_t mode);

// Sets the permission bits of an open file (fchmod), whatever the umask did.
Result<void> set_file_mode(const Fd& fd, mode_t mode);

// Writes every byte, going on after short writes and EINTR.
Result<void> write_all(const Fd& fd, std::string_view bytes);

// Closes the descriptor and reports a failed close (a late write error).
Result<void> close_checked(Fd fd);

// The whole content of a regular file.
Result<std::string> read_whole_file(const std::string& path);

} // namespace quillmoor::platform::sys
