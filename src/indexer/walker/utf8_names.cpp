/*
 * Checks names for well-formed UTF-8 and lower-cases them one code point at a time. Lower-casing
 * decodes a code point, maps it and encodes it again without checking the bytes, so text must pass
 * is_valid_utf8 before it goes to to_lower_utf8. The one thing shared between calls is a locale,
 * created on first use.
 */
#include "indexer/walker/utf8_names.hpp"

#include <cstdint>
#include <cwctype>

#include <locale.h>

namespace quillmoor::indexer::walker {

namespace {

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead.
int sequence_length(unsigned char lead) {
    // 0xC0 and 0xC1 could start only overlong forms, and 0xF5 upwards would pass U+10FFFF, so they
    // end at 0 like the continuation bytes 0x80 to 0xBF.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The allowed range of the second byte narrows for some leads: this is what
// rules out overlong forms, surrogates and code points past U+10FFFF.
bool second_byte_allowed(unsigned char lead, unsigned char second) {
    if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
    if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
    if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
    return (second & 0xC0) == 0x80;
}

// Reads the code point at `i` and moves `i` past it. For 0xC3 0xA9 the mask 0x7F >> 2 keeps 3 from
// the lead, and (3 << 6) | 0x29 gives U+00E9.
char32_t decode(std::string_view text, std::size_t& i) {
    auto lead = static_cast<unsigned char>(text[i]);
    int length = sequence_length(lead);
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return cp;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// glibc's C.UTF-8 carries the full Unicode case tables, independent of the user's locale.
locale_t unicode_locale() {
    // Initialised once even when several threads call; a failed creation stays null, and lower()
    // then leaves non-ASCII text as it is.
    static locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t lower(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    locale_t locale = unicode_locale();
    if (!locale) return cp;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), locale));
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int length = sequence_length(lead);
        // Tested before any later byte is read, so a sequence cut off at the end of the text fails
        // here.
        if (length == 0 || i + length > text.size()) return false;
        if (length > 1 && !second_byte_allowed(lead, static_cast<unsigned char>(text[i + 1]))) return false;
        for (int k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::string to_lower_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        encode(lower(decode(text, i)), out);
    return out;
}

} // namespace quillmoor::indexer::walker
