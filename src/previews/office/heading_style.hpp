#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoor::previews::office {

// The heading level a paragraph style name stands for: "Title" 1, "Subtitle"
// 2, "Heading N" (spaces and case ignored) N raised to 1 and lowered to 6;
// none for any other name ("Heading", "Heading1Char").
std::optional<std::uint8_t> parse_heading_style(std::string_view name);

} // namespace quillmoor::previews::office
