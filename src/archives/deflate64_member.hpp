#pragma once

#include <cstdint>
#include <string_view>

#include "archives/deflate64.hpp"

namespace quillmoor::archives {

// The zip compression method number of Deflate64.
inline constexpr std::uint16_t ZIP_METHOD_DEFLATE64 = 9;

// Decodes the Deflate64 member `member_path` of `uncompressed_size` bytes of
// the zip open as `fd` into `sink`, reading its compressed bytes straight
// from the file. The result is refused unless its size and CRC-32 are the
// ones the archive records; the sink may have received bytes by then.
ArchiveResult<void> read_deflate64_member(int fd, std::string_view member_path, std::uint64_t uncompressed_size,
                                          const InflatedSink& sink);

} // namespace quillmoor::archives
