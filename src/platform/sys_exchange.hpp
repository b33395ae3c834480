#pragma once

#include <string>

#include "support/error.hpp"

namespace quillmoor::platform::sys {

// Swaps two paths in one step (renameat2 with RENAME_EXCHANGE); both must
// exist on the same file system. The error carries the errno: EINVAL or
// ENOSYS when the file system or kernel cannot exchange, EXDEV across file
// systems, EACCES or EPERM without the right to.
support::Result<void> exchange_paths(const std::string& a, const std::string& b);

// A new empty folder (mode 0700) named `prefix` and six random characters
// (mkdtemp, so never an existing name), for a folder to be renamed over when
// two folders cannot be exchanged. Answers its path.
support::Result<std::string> make_unique_directory(const std::string& prefix);

} // namespace quillmoor::platform::sys
