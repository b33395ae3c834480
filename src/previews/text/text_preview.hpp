#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quillmoor::previews::text {

// The limit when the caller names none: 1 MiB.
inline constexpr std::uint64_t DEFAULT_TEXT_PREVIEW_BYTES = 1'048'576;

// The content of an answer takes at most this many bytes of JSON per byte
// of the limit: any text of printable characters, line ends and tabs fits.
inline constexpr std::uint64_t ANSWER_BYTES_PER_LIMIT_BYTE = 2;

// The beginning of a text file for the preview pane.
struct TextPreviewResponse {
    std::string content;    // the bytes read, decoded as UTF-8 with replacement
    bool truncated = false; // the file is larger than the limit, or the content was cut to its bound
    std::uint64_t total_size = 0;
};

// {"content", "truncated", "totalSize"}.
void to_json(nlohmann::ordered_json& j, const TextPreviewResponse& response);

// Reads at most `max_bytes` (1 MiB when absent) of a local file, the content
// cut where its JSON would pass twice that. Fails with
// "File not found" when nothing is there, else "Cannot read file: {}".
std::expected<TextPreviewResponse, std::string> read_text_file_preview(const std::string& path,
                                                                       std::optional<std::uint64_t> max_bytes);

} // namespace quillmoor::previews::text
