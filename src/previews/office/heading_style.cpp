/*
 * Compares a lower-cased copy of the style name with the two fixed titles, then reads what follows
 * "heading" as a number.
 */
#include "previews/office/heading_style.hpp"

#include <algorithm>
#include <string>

#include "previews/office/numbering.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::office {

std::optional<std::uint8_t> parse_heading_style(std::string_view name) {
    std::string lower = support::utf8::to_lower_utf8(name);
    if (lower == "title") return 1;
    if (lower == "subtitle") return 2;
    std::erase(lower, ' ');
    std::string_view rest(lower);
    if (!rest.starts_with("heading") || rest.size() == 7) return std::nullopt;
    // "Heading 9" is "heading9" here, reads as 9 and is lowered to 6; "heading300" does not fit
    // eight bits and gives none.
    auto level = read_unsigned<std::uint8_t>(rest.substr(7));
    if (!level) return std::nullopt;
    return std::clamp<std::uint8_t>(*level, 1, 6);
}

} // namespace quillmoor::previews::office
