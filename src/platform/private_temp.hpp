#pragma once

#include <filesystem>
#include <string_view>

#include "support/error.hpp"

namespace quillmoor::platform {

// Our private per-user temporary folder (mode 0700, owned by us, not a link),
// created safely on first use below $TMPDIR or /tmp.
support::Result<std::filesystem::path> private_temp_dir();

// A new folder of mode 0700 inside the private temporary folder, named
// `prefix` followed by six random characters (mkdtemp: never an existing name).
support::Result<std::filesystem::path> make_private_temp_folder(std::string_view prefix);

} // namespace quillmoor::platform
