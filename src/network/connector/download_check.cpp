/*
 * Compares the size on disk of a downloaded copy with the size the listing gave, and deletes the
 * copy when the two differ.
 */
#include "network/connector/download_check.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "platform/sys_files.hpp"

namespace quillmoor::network::connector {

types::Result<void> check_download_length(const std::filesystem::path& copy, std::string_view remote_path,
                                          std::optional<std::uint64_t> listed_size) {
    if (!listed_size || *listed_size == 0) return {};
    // A failed status call reports an error but leaves the copy in place.
    auto status = platform::sys::file_status(copy.string(), platform::sys::Follow::NoLinks);
    if (!status)
        return std::unexpected(types::NetworkError::other(
            fmt::format("Could not check the download of {}: {}", remote_path, status.error().message)));
    auto received = static_cast<std::uint64_t>(status->st_size);
    // A longer copy fails just as a shorter one does: with 1000 listed, both 600 and 1200 received
    // end in removal and an error.
    if (received == *listed_size) return {};
    (void)platform::sys::remove_file(copy.string());
    return std::unexpected(types::NetworkError::other(fmt::format(
        "The download of {} gave {} bytes where the share lists {}; the file may have changed since the last "
        "sync. Sync the source and try again.",
        remote_path, received, *listed_size)));
}

} // namespace quillmoor::network::connector
