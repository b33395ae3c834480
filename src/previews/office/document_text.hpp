#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quillmoor::previews::office {

// The limit of preview text when the caller names none: 1 MiB.
inline constexpr std::uint64_t DEFAULT_PREVIEW_TEXT_BYTES = 1'048'576;

// The plain text of a Word document's main part.
struct DocumentPreviewResponse {
    std::string content; // paragraphs joined by blank lines, cut to the limit
    bool truncated = false;
    std::uint64_t total_paragraphs = 0; // all non-empty paragraphs, also those past the cut
};

// {"content", "truncated", "totalParagraphs"}.
void to_json(nlohmann::ordered_json& j, const DocumentPreviewResponse& response);

// Reads "word/document.xml" of a .docx package; a main part that breaks off
// before any text is a failure. Blocks: run it off the async threads.
std::expected<DocumentPreviewResponse, std::string> document_text_blocking(const std::string& path,
                                                                           std::optional<std::uint64_t> max_bytes);

// "Not a valid docx file (missing word/document.xml)".
inline constexpr const char* MISSING_DOCUMENT_PART = "Not a valid docx file (missing word/document.xml)";

} // namespace quillmoor::previews::office
