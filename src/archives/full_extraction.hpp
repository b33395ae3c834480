#pragma once

#include <cstdint>
#include <string>

#include "archives/archive_error.hpp"
#include "archives/extraction_limits.hpp"

namespace quillmoor::archives {

// Unpacks every member of the archive at `archive_path` into the existing
// folder `destination` and answers how many files and links it wrote
// (folders are not counted).
//
// Member names are untrusted: absolute names, names with a ".." component
// and links (symbolic or hard) whose target is absolute or leaves the folder
// are passed over, logged and not counted; a write through a symbolic link
// fails the extraction, as does any limit. Zip entries that need a password are passed over; device
// files, pipes and sockets are never made. Permission bits are kept without
// set-id and sticky bits, owners are not restored, and folders stay
// writable by us so that a failed extraction can be removed.
ArchiveResult<std::uint64_t> extract_full_archive(const std::string& archive_path, const std::string& destination,
                                                  const ExtractionLimits& limits = {});

} // namespace quillmoor::archives
