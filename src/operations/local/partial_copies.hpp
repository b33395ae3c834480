#pragma once

// Copies are written under a hidden name beside their target and renamed
// into place only when complete, so a file under its final name is never
// partial. The name is ".{target name}.quillmoor-part-{pid}-{n}" (or
// ".quillmoor-part-{pid}-{n}" when the target's name is too long to keep),
// where pid is the copying process: a crash leaves such files behind, and
// the next start removes those whose process is gone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::operations::local {

// A hidden, unused name beside `target` for content that is not complete yet.
std::string partial_name_beside(const std::string& target);

// The process id in a partial copy's name; none for any other name.
std::optional<std::uint32_t> partial_copy_owner(std::string_view name);

// Removes, below `root` (links not followed, other file systems not
// entered), the partial copies of processes that no longer run. Gives the
// paths that went; folders that cannot be read are passed over.
std::vector<std::string> remove_stale_partial_copies(const std::string& root);

// The same in `folder` alone, not below it.
std::vector<std::string> remove_stale_partial_copies_in(const std::string& folder);

} // namespace quillmoor::operations::local
