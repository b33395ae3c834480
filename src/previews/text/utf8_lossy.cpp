/*
 * Decodes bytes that may not be UTF-8 into valid UTF-8, and finds character boundaries for cutting
 * text. `decode_lossy` copies ASCII runs whole and asks `well_formed_length` about everything
 * else, which checks the second byte against the range its lead byte allows.
 */
#include "previews/text/utf8_lossy.hpp"

namespace quillmoor::previews::text {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The allowed range of the second byte after a lead byte (Unicode Table 3-7),
// which rules out overlong forms, surrogates and code points past U+10FFFF.
struct LeadRule {
    std::size_t length;
    unsigned char second_low, second_high;
};

// ED must be tested before the E1 to EF range that contains it, or surrogates would pass. Length 0
// marks bytes that cannot lead a sequence: stray continuation bytes, C0, C1 and F5 upwards.
LeadRule rule_for(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

} // namespace

// `bytes` must not be empty. On failure the subpart covers the bytes accepted so far and is at
// least 1: E2 82 at the end gives 2, while E0 80 gives 1 because 80 is below the A0 that E0
// requires.
std::size_t well_formed_length(std::string_view bytes, std::size_t* subpart) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (at(0) < 0x80) return 1;
    LeadRule rule = rule_for(at(0));
    std::size_t taken = 1;
    if (rule.length > 0 && taken < bytes.size() && at(1) >= rule.second_low && at(1) <= rule.second_high) {
        ++taken;
        while (taken < rule.length && taken < bytes.size() && is_continuation(at(taken))) ++taken;
        if (taken == rule.length) return taken;
    }
    if (subpart) *subpart = taken;
    return 0;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t ascii = i;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        out.append(bytes.substr(i, ascii - i));
        if ((i = ascii) == bytes.size()) break;
        std::size_t subpart = 0;
        std::size_t n = well_formed_length(bytes.substr(i), &subpart);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(REPLACEMENT);
            // The subpart is never 0, so the loop always advances.
            i += subpart;
        }
    }
    return out;
}

std::size_t utf8_floor(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    // Steps back while the first byte left out is a continuation byte: for 61 C3 A9 and limit 2,
    // A9 moves the end to 1, before C3.
    std::size_t end = limit;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
    return end;
}

} // namespace quillmoor::previews::text
