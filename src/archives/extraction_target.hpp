#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "archives/archive_error.hpp"
#include "archives/extraction_limits.hpp"

// Where a whole archive is unpacked: a new folder beside it, named after it.
namespace quillmoor::archives {

// The folder name for an archive file name: "backup" for backup.tar.gz (the
// .gz, .bz2, .xz and .tar suffixes stripped, case-sensitively), the stem for
// other names ("photos" for photos.zip), "extracted" when that leaves nothing
// or the name is not valid UTF-8.
std::string destination_folder_name(std::string_view archive_file_name);

// Creates a new folder `name` in `parent`, or the first free keep-both name
// "name (2)" ... "name (1000)", then "name ({Unix milliseconds})". An existing
// folder is never reused, so nothing already on disk is written over.
ArchiveResult<std::filesystem::path> create_destination_folder(const std::filesystem::path& parent,
                                                               std::string_view name);

// Unpacks the archive into the new folder `folder` and answers the file
// count; on failure removes the folder with whatever was written into it.
ArchiveResult<std::uint64_t> extract_into_new_folder(const std::string& archive_path,
                                                     const std::filesystem::path& folder,
                                                     const ExtractionLimits& limits = {});

} // namespace quillmoor::archives
