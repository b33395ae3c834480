/*
 * Trims Unicode white space from both ends of a UTF-8 string by decoding one character at a time,
 * forwards from the start and then backwards from the end. The result is a view into the caller's
 * text, so that text must outlive it.
 */
#include "previews/text/unicode_space.hpp"

#include <cstddef>

namespace quillmoor::previews::text {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character starting at `i` of valid UTF-8 and its length.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return length = 1, lead;
    // Example: the bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    if (lead < 0xE0 && i + 1 < text.size()) return length = 2, ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
    if (lead < 0xF0 && i + 2 < text.size())
        return length = 3, ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    if (i + 3 < text.size())
        return length = 4, ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    // A character cut off by the end of the text counts as U+FFFD, which is no space, so trimming
    // stops there without reading past the end.
    return length = 1, 0xFFFD;
}

// The start of the character that ends just before `end`.
std::size_t start_before(std::string_view text, std::size_t end) {
    // `end` must be greater than 0; the loop in `trim_unicode_space` ensures it.
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    return start;
}

} // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0, length = 0;
    while (begin < text.size() && is_unicode_space(decode_at(text, begin, length))) begin += length;
    std::size_t end = text.size();
    // For a text of spaces only, `begin` has already reached the end, so this loop is skipped and
    // the result is empty.
    while (end > begin) {
        std::size_t start = start_before(text, end);
        if (!is_unicode_space(decode_at(text, start, length))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

} // namespace quillmoor::previews::text
