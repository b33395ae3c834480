#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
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

class ZipPackage;

// The first `max_slides` slides (50 when absent) of an open .pptx with their
// notes. Only the shown slides and their notes pages are read, in two passes
// over the package whatever it holds (its names, then those members); a
// requested `stop` ends the reading between members.
std::expected<PresentationPreviewResponse, std::string>
presentation_text(const ZipPackage& package, std::optional<std::uint64_t> max_slides, std::stop_token stop = {});

// The same for the .pptx at `path`. Blocks.
std::expected<PresentationPreviewResponse, std::string>
presentation_text_blocking(const std::string& path, std::optional<std::uint64_t> max_slides, std::stop_token stop = {});

} // namespace quillmoor::previews::office
