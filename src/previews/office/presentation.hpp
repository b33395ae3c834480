#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmoor::previews::office {

// Slides read when the caller names no number.
inline constexpr std::uint64_t DEFAULT_MAX_SLIDES = 50;

struct SlideParagraph {
    std::string text;       // trimmed, never empty
    std::uint8_t level = 0; // indentation, 0 outermost
};

struct EnrichedSlide {
    std::uint64_t slide_number = 0; // from the member name: 7 for ppt/slides/slide7.xml
    std::optional<std::string> title, subtitle;
    std::vector<SlideParagraph> body;
    std::optional<std::string> notes;
};

struct PresentationPreviewResponse {
    std::vector<EnrichedSlide> slides;
    std::uint64_t total_slides = 0;
    bool truncated = false;
};

void to_json(nlohmann::ordered_json& j, const SlideParagraph& paragraph);
void to_json(nlohmann::ordered_json& j, const EnrichedSlide& slide);
void to_json(nlohmann::ordered_json& j, const PresentationPreviewResponse& response);

// True when the lower-cased text holds a placeholder prompt ("click to add notes").
bool is_notes_boilerplate(std::string_view text);

// The number N of a member named `{prefix}N.xml` (an optional "+", digits only).
std::optional<std::uint64_t> member_number(std::string_view name, std::string_view prefix);

// The first `max_slides` slides (50 when absent) of a .pptx with their notes. Blocks.
std::expected<PresentationPreviewResponse, std::string>
presentation_text_blocking(const std::string& path, std::optional<std::uint64_t> max_slides);

} // namespace quillmoor::previews::office
