#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "archives/archive_error.hpp"

// Deflate64, the "enhanced deflate" some zip writers (Windows among them) use
// for large members, which libarchive cannot decode: Deflate (RFC 1951) with
// a 64 KiB window, length code 285 carrying 16 extra bits from a base of 3,
// and distance codes 30 and 31 reaching up to 65536 bytes back.
namespace quillmoor::archives {

// The next compressed bytes in order; an empty span marks the end of the input.
using CompressedSource = std::function<ArchiveResult<std::span<const std::byte>>()>;
// Receives the decoded bytes in order.
using InflatedSink = std::function<ArchiveResult<void>(std::span<const std::byte>)>;

// Decodes one Deflate64 stream from `source` into `sink` and answers the
// number of bytes produced. A stream that would produce more than
// `max_output` bytes is refused as damaged; bytes after the final block are
// left unread.
ArchiveResult<std::uint64_t> inflate_deflate64(const CompressedSource& source, const InflatedSink& sink,
                                               std::uint64_t max_output);

} // namespace quillmoor::archives
