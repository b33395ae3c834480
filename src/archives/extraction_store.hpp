#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "archives/archive_error.hpp"
#include "archives/extraction_limits.hpp"

// The extraction store: single archive members copied out so that they can be
// opened, previewed or shared like any file. It lives in our private
// temporary folder and is removed whole at exit.
namespace quillmoor::archives {

// The store's name inside the private temporary folder.
inline constexpr const char* EXTRACTION_STORE_NAME = "quillmoor-extracted";

// The store's folder (not created).
ArchiveResult<std::filesystem::path> extraction_store_dir();

// Copies the member `member_path` (as the listing reports it and the
// catalogue stores it) of the archive at `archive_path` into the store and
// answers the copy's path: {store}/{md5_hash hex}/{member's last name}, or
// "extracted_file" when the member path has no last name. The copy is
// streamed to a fresh file and renamed into place when complete, so a
// failed or concurrent extraction never leaves a half copy under that name.
ArchiveResult<std::filesystem::path> extract_archived_file(const std::string& archive_path,
                                                           std::string_view member_path,
                                                           const ExtractionLimits& limits = {});

// Removes the store with everything in it; succeeds when there is none.
ArchiveResult<void> cleanup_temp_extractions();

} // namespace quillmoor::archives
