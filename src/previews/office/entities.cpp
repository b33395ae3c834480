/*
 * Turns an XML reference, given without its "&" and ";", into UTF-8 text. Numeric references are
 * checked, parsed and encoded; names are looked up among the five that XML predefines. Whatever
 * does not resolve gives no value, leaving the choice to the caller.
 */
#include "previews/office/entities.hpp"

#include <array>
#include <charconv>

namespace quillmoor::previews::office {

namespace {

// Empty text fails too, so a bare "#" or "#x" is refused.
bool all_digits(std::string_view text, int base) {
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) return false;
    }
    return !text.empty();
}

std::optional<std::string> character_reference(std::string_view digits, int base) {
    if (!all_digits(digits, base)) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // A number too large for 32 bits ends here as a range error.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // Zero, surrogates and values past the end of Unicode are not characters XML allows.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    std::string out;
    append_utf8(out, value);
    return out;
}

} // namespace

// Expects a valid code point, as nothing is checked here. For example, 0x20AC takes the three-byte
// branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<std::string> resolve_entity(std::string_view reference) {
    // Must come before the "#" test, which would read "#x41" as the decimal digits "x41" and
    // refuse it.
    if (reference.starts_with("#x")) return character_reference(reference.substr(2), 16);
    if (reference.starts_with("#")) return character_reference(reference.substr(1), 10);
    struct Predefined {
        std::string_view name, text;
    };
    static constexpr std::array<Predefined, 5> PREDEFINED{
        {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}}};
    for (const auto& entity : PREDEFINED)
        if (entity.name == reference) return std::string(entity.text);
    return std::nullopt;
}

} // namespace quillmoor::previews::office
