#pragma once

#include <string>
#include <vector>

#include "archives/archive_error.hpp"
#include "models/archive_entry.hpp"

namespace quillmoor::archives {

using models::archive_entry::ArchiveEntry;

// The members of the archive at `archive_path`, in archive order, without
// extracting anything. Folders are left out, and so are zip entries that need
// a password, tar symbolic links and members without a usable name. A tar
// kind holding data that is not tar lists empty; a stream that breaks off
// partway is Corrupted, so a damaged archive never passes for a short one.
ArchiveResult<std::vector<ArchiveEntry>> list_archive_contents(const std::string& archive_path);

} // namespace quillmoor::archives
