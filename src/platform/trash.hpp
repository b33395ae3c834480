#pragma once

#include <string>

#include "support/error.hpp"

namespace quillmoor::platform::trash {

// Moves one file, folder or symbolic link (the link itself) to the
// freedesktop Trash through GIO. Blocks until GIO answers; the error's
// message is GIO's own text.
support::Result<void> move_to_trash(const std::string& path);

} // namespace quillmoor::platform::trash
