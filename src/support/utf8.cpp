/*
 * Checks, repairs, changes the case of and screens UTF-8 text held as plain bytes. The validity
 * test is the base: decode relies on it having passed, and the repairing functions use its zero
 * result to decide where U+FFFD goes. Case changes decode a code point, map it through a C.UTF-8
 * locale and encode it again, while the control and bidi scans work on the raw bytes. check_name
 * chains validation, trimming and counting to accept or refuse a name.
 */
#include "support/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwctype>

#include <locale.h>

namespace quillmoor::support::utf8 {

namespace {

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead.
int sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The allowed range of the second byte narrows for some leads: this is what
// rules out overlong forms, surrogates and code points past U+10FFFF.
bool second_byte_allowed(unsigned char lead, unsigned char second) {
    // Without these ranges E0 9F BF would pass as U+07FF in three bytes, ED A0 80 as the surrogate
    // U+D800 and F4 90 80 80 as U+110000.
    if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
    if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
    if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
    return (second & 0xC0) == 0x80;
}

// Needs a valid sequence at i, since it checks neither bounds nor form, and moves i past it. A
// byte that cannot lead has length 0 and would leave i where it was, so a caller's loop would not
// end.
char32_t decode(std::string_view text, std::size_t& i) {
    auto lead = static_cast<unsigned char>(text[i]);
    int length = sequence_length(lead);
    // The shift leaves the lead's payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. E2 82 AC starts as 2, then takes in 0x02 and 0x2C to give U+20AC.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return cp;
}

// Picks the shortest form by range and does not check the code point, so surrogates and values
// past U+10FFFF must not reach it.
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
    // Created once on first use and kept for the life of the process; null when the system has no
    // such locale, which the callers answer with ASCII-only mapping.
    static locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t lower(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    locale_t locale = unicode_locale();
    if (!locale) return cp;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), locale));
}

constexpr std::array<char32_t, 25> WHITE_SPACE = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char32_t cp) { return std::ranges::find(WHITE_SPACE, cp) != WHITE_SPACE.end(); }

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point whose encoding starts at text[0] and takes text.size() bytes;
// a malformed sequence gives a value that is no white space.
char32_t decode_whole(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return lead;
    // The number of payload bits in the lead byte: E3 80 80 keeps 4 bits, the value 3, and two
    // continuation bytes of zero bits make it U+3000.
    int bits = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 4 : 5;
    char32_t cp = lead & ((1u << bits) - 1);
    for (std::size_t i = 1; i < text.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return cp;
}

// Bytes of the character at the start of `text`.
std::size_t first_length(std::string_view text) {
    // Counts the first byte whatever it is, then up to three continuation bytes, so a run of stray
    // ones is taken in steps of at most four.
    std::size_t n = 1;
    while (n < text.size() && n < 4 && is_continuation(static_cast<unsigned char>(text[n]))) ++n;
    return n;
}

// Bytes of the character at the end of `text`.
std::size_t last_length(std::string_view text) {
    // Steps back over continuation bytes to the lead: for E2 80 83 at the end, 83 and 80 are
    // passed and E2 stops the count at 3.
    std::size_t n = 1;
    while (n < text.size() && n < 4 && is_continuation(static_cast<unsigned char>(text[text.size() - n]))) ++n;
    return n;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

} // namespace

// Returns 0 for a sequence that is malformed or cut off by the end of the text. The caller must
// pass an `at` inside the text.
std::size_t valid_sequence_length(std::string_view text, std::size_t at) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = static_cast<std::size_t>(sequence_length(lead));
    // Must come before the later bytes are read, as it is what keeps those reads within the text.
    if (length == 0 || at + length > text.size()) return 0;
    if (length > 1 && !second_byte_allowed(lead, static_cast<unsigned char>(text[at + 1]))) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    return length;
}

// Meant for a place where valid_sequence_length gave 0: the number of bytes one replacement
// character stands for. E2 82 followed by 41 gives 2, as the first two bytes were a good
// beginning; ED A0 80 gives 1, because A0 may not follow ED.
std::size_t ill_formed_length(std::string_view text, std::size_t at) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = static_cast<std::size_t>(sequence_length(lead)), taken = 1;
    if (length < 2 || at + 1 >= text.size() || !second_byte_allowed(lead, static_cast<unsigned char>(text[at + 1])))
        return 1;
    ++taken;
    while (taken < length && at + taken < text.size() && is_continuation(static_cast<unsigned char>(text[at + taken])))
        ++taken;
    return taken;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII are copied in one append, and only other bytes go through the sequence
        // check.
        std::size_t ascii = i;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        out.append(bytes.substr(i, ascii - i));
        if ((i = ascii) == bytes.size()) break;
        if (std::size_t n = valid_sequence_length(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += ill_formed_length(bytes, i);
        }
    }
    return out;
}

// Moves a cut back to the start of the character it would split: in C3 A9 a limit of 1 becomes 0.
// A limit at or past the end gives the whole length.
std::size_t floor_char_boundary(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    while (limit > 0 && is_continuation(static_cast<unsigned char>(text[limit]))) --limit;
    return limit;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = valid_sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Unlike lossy_utf8, puts one U+FFFD for each bad byte: E2 82 41 becomes two of them and "A",
// where lossy_utf8 writes one and "A".
std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = valid_sequence_length(bytes, at);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++at;
        } else {
            text.append(bytes, at, length);
            at += length;
        }
    }
    return text;
}

// The validity test comes first because decode has none of its own. Each code point maps to
// exactly one other, whose encoding may differ in length, so byte offsets into the input need not
// fit the result.
std::string to_lower_utf8(std::string_view text) {
    if (!is_valid_utf8(text)) return ascii_lower(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) encode(lower(decode(text, i)), out);
    return out;
}

std::string swap_case(std::string_view text) {
    std::string out;
    locale_t locale = unicode_locale();
    for (std::size_t i = 0; i < text.size();) {
        if (valid_sequence_length(text, i) == 0) {
            // A byte that starts no valid sequence is kept as it is, and reading resumes at the
            // next one.
            out += text[i++];
            continue;
        }
        char32_t cp = decode(text, i);
        auto wide = static_cast<wint_t>(cp);
        // Whatever is not lower case goes through the lowering branch, which leaves characters
        // without case unchanged. With no locale, only ASCII letters are swapped.
        bool is_lower = locale ? ::iswlower_l(wide, locale) : (cp >= 'a' && cp <= 'z');
        wint_t mapped = is_lower ? (locale ? ::towupper_l(wide, locale) : wide - 32)
                                 : (locale ? ::towlower_l(wide, locale) : static_cast<wint_t>(lower(cp)));
        encode(static_cast<char32_t>(mapped), out);
    }
    return out;
}

// The result is a view into the caller's text, so that text must outlive it; text of white space
// alone gives an empty view.
std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        auto n = first_length(text);
        if (!is_white_space(decode_whole(text.substr(0, n)))) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        auto n = last_length(text);
        if (!is_white_space(decode_whole(text.substr(text.size() - n)))) break;
        text.remove_suffix(n);
    }
    return text;
}

// Counts the bytes that are not continuations, which equals the number of code points only when
// the text is valid UTF-8.
std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

// C1 controls are U+0080..U+009F, written C2 80..C2 9F.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // In valid UTF-8 C2 appears only as a lead byte, so this test cannot match in the middle
        // of another character.
        if (byte != 0xC2 || i + 1 == text.size()) continue;
        auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next < 0xA0) return true;
    }
    return false;
}

std::string without_control_characters(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) continue;
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next < 0xA0) {
                // Together with the loop's own step this drops both bytes; dropping C2 alone would
                // leave a stray continuation byte.
                ++i;
                continue;
            }
        }
        kept.push_back(text[i]);
    }
    return kept;
}

// All of them are three bytes: E2 80 8E..8F, E2 80 AA..AE, E2 81 A6..A9.
bool has_bidi_formatting(std::string_view text) {
    // Written as i + 2 < size, not i < size - 2, which would wrap for text shorter than two bytes.
    // The ranges stand for U+200E..U+200F, U+202A..U+202E and U+2066..U+2069.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != 0xE2) continue;
        auto second = static_cast<unsigned char>(text[i + 1]);
        auto third = static_cast<unsigned char>(text[i + 2]);
        if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) return true;
        if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return true;
    }
    return false;
}

bool is_refused_remote_name(std::string_view text) { return has_control_character(text) || has_bidi_formatting(text); }

// Validity is tested first because trimming and counting assume well-formed text; a malformed name
// is reported as Empty. The limit is inclusive and applies after trimming: with max_scalars 3, "
// abc " passes as "abc" and "abcd" is TooLong. The returned view points into `name`.
std::expected<std::string_view, NameProblem> check_name(std::string_view name, std::size_t max_scalars) {
    if (!is_valid_utf8(name)) return std::unexpected(NameProblem::Empty);
    auto trimmed = trim_white_space(name);
    if (trimmed.empty()) return std::unexpected(NameProblem::Empty);
    if (scalar_count(trimmed) > max_scalars) return std::unexpected(NameProblem::TooLong);
    return trimmed;
}

} // namespace quillmoor::support::utf8
