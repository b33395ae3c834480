/*
 * Decides from the file's status alone whether it may be previewed, so nothing is opened or read
 * for a refused file. Links are followed, which makes the size that of the target.
 */
#include "previews/office/size_guard.hpp"

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::office {

std::expected<std::uint64_t, std::string> guard_preview_size(const std::string& path, std::uint64_t limit,
                                                             std::string_view label) {
    auto info = platform::sys::file_status(path, platform::sys::Follow::Links);
    if (!info && info.error().kind == support::ErrorKind::NotFound)
        return std::unexpected(std::string("File not found"));
    if (!info) return std::unexpected("Cannot read file: " + info.error().message);
    auto size = static_cast<std::uint64_t>(info->st_size);
    // A file of exactly the limit passes.
    if (size <= limit) return size;
    support::log::get("quillmoor_lib::commands::office")
        ->info("office preview refused: {} is {} bytes, over the {} byte limit ({})", path, size, limit,
               support::utf8::to_lower_utf8(label));
    // A "MB" here is 1,048,576 bytes: 62,914,560 bytes against the limit of 52,428,800 reads "60.0
    // MB, limit 50 MB".
    return std::unexpected(fmt::format("{} is too large to preview ({:.1f} MB, limit {:.0f} MB)", label,
                                       size / 1'048'576.0, limit / 1'048'576.0));
}

} // namespace quillmoor::previews::office
