#pragma once

#include <filesystem>

#include "support/error.hpp"

namespace quillmoor::platform {

// Our private per-user temporary folder (mode 0700, owned by us, not a link),
// created safely on first use below $TMPDIR or /tmp.
support::Result<std::filesystem::path> private_temp_dir();

} // namespace quillmoor::platform
