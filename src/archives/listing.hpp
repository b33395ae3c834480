#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archives/archive_error.hpp"

namespace quillmoor::archives {

// One listed member of an archive.
struct ArchiveEntry {
    std::string path;                     // inside the archive, as the reader gives it (no clean-up)
    std::string name;                     // last component of `path`; never empty
    std::optional<std::string> extension; // lower-cased; empty when the name ends in "."
    std::uint64_t size = 0;               // uncompressed bytes
    std::int64_t modified_at = 0;         // Unix seconds; the archive's own time when the member has none

    bool operator==(const ArchiveEntry&) const = default;
};

// The members of the archive at `archive_path`, in archive order, without
// extracting anything. Folders are left out, and so are zip entries that need
// a password, tar symbolic links and members without a usable name. A tar
// kind holding data that is not tar lists empty; a stream that breaks off
// partway is Corrupted, so a damaged archive never passes for a short one.
ArchiveResult<std::vector<ArchiveEntry>> list_archive_contents(const std::string& archive_path);

} // namespace quillmoor::archives
