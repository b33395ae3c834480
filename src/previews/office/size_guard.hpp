#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillmoor::previews::office {

// 50 MiB: the largest document or presentation previewed.
inline constexpr std::uint64_t DOCUMENT_SIZE_LIMIT = 52'428'800;

// The file's size when it may be previewed; "File not found", "Cannot read
// file: {}", or "{label} is too large to preview ({:.1} MB, limit {:.0} MB)"
// (logged) otherwise. Reads no content.
std::expected<std::uint64_t, std::string> guard_preview_size(const std::string& path, std::uint64_t limit,
                                                             std::string_view label);

} // namespace quillmoor::previews::office
