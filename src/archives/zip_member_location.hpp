#pragma once

#include <cstdint>
#include <string_view>

#include "archives/archive_error.hpp"

namespace quillmoor::archives {

// Where one zip member's compressed bytes lie in the archive file, and what
// they must decode to, read from the archive's central directory and the
// member's local header.
struct ZipMemberLocation {
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t data_offset = 0;
};

// Finds the member named `member_path` (its stored name as valid UTF-8) that
// is stored with `method` and has `uncompressed_size`, in the zip open as
// `fd`. Every offset the archive gives is checked against the file's size.
ArchiveResult<ZipMemberLocation> locate_zip_member(int fd, std::string_view member_path,
                                                   std::uint64_t uncompressed_size, std::uint16_t method);

} // namespace quillmoor::archives
