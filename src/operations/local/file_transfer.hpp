#pragma once

#include <expected>
#include <string>

#include "platform/sys_files.hpp"

namespace quillmoor::operations::local {

// What a copy or move does when something is already at the target.
enum class ExistingTarget {
    // Refuse (checked before copying; the final rename will not replace).
    Fail,
    // Replace it, but only once the new content is complete: the copy goes
    // to a hidden name beside the target and is renamed over it.
    Replace,
};

// Copies one file, or one symbolic link as a link, to `to`. The bytes go to
// a partial name beside the target (partial_copies.hpp) and take the
// source's permission bits and times there, so nothing appears under the
// final name before it is whole. Errors: "Failed to copy '{}' to '{}': {}".
std::expected<void, std::string>
copy_file(const std::string& from, const std::string& to, ExistingTarget existing,
          platform::sys::CopyMetadata metadata = platform::sys::CopyMetadata::ModeAndTimes);

// copy_file with the system's own error text (for callers that word the message).
platform::sys::Result<void> copy_entry_bytes(const std::string& from, const std::string& to, ExistingTarget existing,
                                             platform::sys::CopyMetadata metadata);

// Where a move failed, so callers can word their own message.
struct MoveFailure {
    enum class Stage { Rename, Copy, RemoveSource };
    Stage stage = Stage::Rename;
    // "Failed to move …", "Failed to copy …", or the system's text for RemoveSource.
    std::string message;
};

// Renames a file (or link) to `to`. Across file systems it copies, checks
// the copy's size against the source's, then removes the source; a source
// that cannot be removed leaves the complete copy in place.
std::expected<void, MoveFailure> move_file(const std::string& from, const std::string& to, ExistingTarget existing);

} // namespace quillmoor::operations::local
