#pragma once

// The local file an upload sends, opened once so that its size and its
// bytes agree.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "platform/sys.hpp"

namespace quillmoor::cloud::drive {

struct UploadFile {
    platform::sys::Fd fd;
    std::uint64_t size = 0;
};

// The regular file at `path`, opened for reading; a failure is an API error
// "{failure}: {cause}".
std::expected<UploadFile, types::CloudError> open_upload_file(const std::string& path, std::string_view failure);

} // namespace quillmoor::cloud::drive
