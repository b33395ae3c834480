#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor::previews::text {

// Decodes bytes as UTF-8, replacing every maximal ill-formed subpart with one
// U+FFFD (so a character cut off at the end becomes a single U+FFFD);
// everything else, NUL bytes and a byte-order mark included, is kept.
std::string decode_lossy(std::string_view bytes);

// The length of the longest prefix of valid UTF-8 `text` that is at most
// `limit` bytes long and ends on a character boundary.
std::size_t utf8_floor(std::string_view text, std::size_t limit);

// Length of the well-formed UTF-8 sequence starting at `bytes[0]`, or 0 when
// the bytes there begin an ill-formed subpart; `*subpart` then receives its length.
std::size_t well_formed_length(std::string_view bytes, std::size_t* subpart = nullptr);

} // namespace quillmoor::previews::text
