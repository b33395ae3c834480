/*
 * Opens the path once and takes both type and size from that descriptor, so a path replaced
 * afterwards cannot mix two files.
 */
#include "cloud/drive/local_file.hpp"

#include <fmt/format.h>

#include "platform/sys_at.hpp"

namespace quillmoor::cloud::drive {

std::expected<UploadFile, types::CloudError> open_upload_file(const std::string& path, std::string_view failure) {
    using types::CloudError;
    auto fd = platform::sys::open_for_reading(path);
    if (!fd) return std::unexpected(CloudError::api(0, fmt::format("{}: {}", failure, fd.error().message)));
    auto info = platform::sys::stat_fd(fd->get());
    if (!info) return std::unexpected(CloudError::api(0, fmt::format("{}: {}", failure, info.error().message)));
    // Directories can be opened for reading too, and pipes or devices have no st_size that tells
    // how much to send.
    if (!S_ISREG(info->st_mode))
        return std::unexpected(CloudError::api(0, fmt::format("{}: not a regular file", failure)));
    return UploadFile{std::move(*fd), static_cast<std::uint64_t>(info->st_size)};
}

} // namespace quillmoor::cloud::drive
