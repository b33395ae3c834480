#pragma once

#include <string>

#include "support/error.hpp"

namespace quillmoor::platform::trash {

// Moves one file, folder or symbolic link (the link itself) to the
// freedesktop Trash through GIO. Blocks until GIO answers; the error's
// message is GIO's own text. An item whose info file GIO could not write
// whole (a full disk) could never be restored: it is put back and refused.
support::Result<void> move_to_trash(const std::string& path);

} // namespace quillmoor::platform::trash
