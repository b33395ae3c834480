#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::cloud::dropbox_api {

// The MIME type of a file name's extension (the text after its last full
// stop, or the whole name), compared without case; none when unknown.
std::optional<std::string> guess_mime_type(std::string_view name);

} // namespace quillmoor::cloud::dropbox_api
