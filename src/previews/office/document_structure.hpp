#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmoor::previews::office {

// The three run flags the formatted view shows.
struct DocxRunFormatting {
    bool bold = false, italic = false, underline = false;
};

struct DocxRun {
    std::string text; // as read, never empty
    DocxRunFormatting formatting;
};

// Heading (level 1-6), list item (ordered, 0-based level) or body text.
struct DocxParagraphStyle {
    enum class Kind { Heading, ListItem, Body };
    Kind kind = Kind::Body;
    std::uint8_t level = 0;
    bool ordered = false;
};

struct DocxParagraph {
    std::vector<DocxRun> runs;
    DocxParagraphStyle style;
};

struct EnrichedDocumentPreviewResponse {
    std::vector<DocxParagraph> paragraphs;
    std::uint64_t total_paragraphs = 0; // the length of the list
    bool truncated = false;             // reading stopped at a limit of the text or of the answer
};

// The answer's own bounds, whatever the text limit: a document of countless
// tiny paragraphs costs their structure, not their text. The paragraphs list
// at most MAX_PREVIEW_PARAGRAPHS, and their JSON takes at most
// `answer_json_limit(max_bytes)`: twice the text limit (any text of printable
// characters, line ends and tabs) and an allowance for the structure.
inline constexpr std::size_t MAX_PREVIEW_PARAGRAPHS = 50'000;
inline constexpr std::uint64_t STRUCTURE_JSON_ALLOWANCE = 1'048'576;
std::uint64_t answer_json_limit(std::uint64_t max_bytes);

void to_json(nlohmann::ordered_json& j, const DocxRunFormatting& formatting);
void to_json(nlohmann::ordered_json& j, const DocxRun& run);
void to_json(nlohmann::ordered_json& j, const DocxParagraphStyle& style);
void to_json(nlohmann::ordered_json& j, const DocxParagraph& paragraph);
void to_json(nlohmann::ordered_json& j, const EnrichedDocumentPreviewResponse& response);

// Reads the paragraphs of a .docx with their runs and styles until their run
// text passes `max_bytes` (1 MiB when absent) or the answer its bounds; a
// main part that breaks off before any paragraph is a failure. Blocks.
std::expected<EnrichedDocumentPreviewResponse, std::string>
enriched_document_text_blocking(const std::string& path, std::optional<std::uint64_t> max_bytes);

} // namespace quillmoor::previews::office
