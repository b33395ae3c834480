#pragma once

// Reading the small JSON documents the WebDAV connector keeps between runs.

#include <span>
#include <string_view>

#include "support/json.hpp"

namespace quillmoor::network::webdav::detail {

// Parses `text`; a key of `known` that occurs twice in the top-level object
// is refused ("duplicate field `x`"). Other keys, and anything nested, may repeat.
support::json::DecodeResult<support::json::Json> parse_record(std::string_view text,
                                                              std::span<const std::string_view> known);

} // namespace quillmoor::network::webdav::detail
