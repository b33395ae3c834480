#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "network/types/error.hpp"

namespace quillmoor::network::connector {

// Whether a downloaded copy holds as many bytes as the share's listing
// promised for the file. A short answer can come whole by its own headers
// (a Content-Length that is itself short), so the listing is the measure.
// A listed size of 0 or none is not known (WebDAV servers may leave it out)
// and checks nothing. On a mismatch the copy is removed and the error, not
// retried, says the file may have changed since the listing.
types::Result<void> check_download_length(const std::filesystem::path& copy, std::string_view remote_path,
                                          std::optional<std::uint64_t> listed_size);

} // namespace quillmoor::network::connector
