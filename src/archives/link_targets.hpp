#pragma once

#include <optional>
#include <string_view>

namespace quillmoor::archives {

// Why a symbolic link member named `link_path` (relative to the extraction
// folder) with the target `target` would point outside that folder, or
// nothing when it stays inside. The target is resolved against the link's
// own folder without looking at the disk, so only targets that read the same
// whatever the other members turn out to be pass: no absolute target, no
// more leading ".." than the link's folder is deep, and no ".." after a name
// (that name may itself be a link elsewhere).
std::optional<std::string_view> symlink_escape(std::string_view link_path, std::string_view target);

// The same for a hard link, whose target is named from the extraction folder.
std::optional<std::string_view> hardlink_escape(std::string_view target);

} // namespace quillmoor::archives
