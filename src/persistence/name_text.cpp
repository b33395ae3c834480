#include "persistence/name_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quillmoor::persistence::name_text {

namespace {

constexpr std::array<char32_t, 25> WHITE_SPACE = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point whose encoding starts at text[0] and takes text.size() bytes;
// a malformed sequence gives a value that is no white space.
char32_t decode(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return lead;
    int bits = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 4 : 5;
    char32_t cp = lead & ((1u << bits) - 1);
    for (std::size_t i = 1; i < text.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return cp;
}

bool is_white_space(char32_t cp) { return std::ranges::find(WHITE_SPACE, cp) != WHITE_SPACE.end(); }

// Bytes of the character at the start of `text`.
std::size_t first_length(std::string_view text) {
    std::size_t n = 1;
    while (n < text.size() && n < 4 && is_continuation(static_cast<unsigned char>(text[n]))) ++n;
    return n;
}

// Bytes of the character at the end of `text`.
std::size_t last_length(std::string_view text) {
    std::size_t n = 1;
    while (n < text.size() && n < 4 && is_continuation(static_cast<unsigned char>(text[text.size() - n]))) ++n;
    return n;
}

} // namespace

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        auto n = first_length(text);
        if (!is_white_space(decode(text.substr(0, n)))) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        auto n = last_length(text);
        if (!is_white_space(decode(text.substr(text.size() - n)))) break;
        text.remove_suffix(n);
    }
    return text;
}

std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

} // namespace quillmoor::persistence::name_text
