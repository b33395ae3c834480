/*
 * Copies the well-formed parts of each chunk into a buffer that is reused by the next call. A
 * character cut off by the chunk's end waits in m_carry and is put in front of the next chunk.
 */
#include "previews/office/utf8_filter.hpp"

#include "support/utf8.hpp"

namespace quillmoor::previews::office {

namespace {

namespace utf8 = support::utf8;

// True when the ill-formed run at the end of a chunk is only a character the
// next chunk may complete.
bool may_continue(std::string_view chunk, std::size_t at) {
    // "é" is the bytes C3 A9: a chunk ending in C3 holds that byte back, and the next one,
    // starting with A9, completes it. At most three bytes wait, since the longest character has
    // four.
    return at + utf8::ill_formed_length(chunk, at) == chunk.size() && chunk.size() - at < 4 &&
           static_cast<unsigned char>(chunk[at]) >= 0xC2 && static_cast<unsigned char>(chunk[at]) <= 0xF4;
}

} // namespace

std::string_view Utf8Filter::pass(std::string_view chunk) {
    m_out.clear();
    std::string joined;
    if (!m_carry.empty()) {
        // `chunk` becomes a view of `joined`, which therefore has to live outside this block.
        joined = m_carry + std::string(chunk);
        chunk = joined;
        m_carry.clear();
    }
    std::size_t i = 0;
    while (i < chunk.size()) {
        std::size_t start = i;
        while (i < chunk.size() && static_cast<unsigned char>(chunk[i]) < 0x80) ++i;
        m_out.append(chunk.substr(start, i - start));
        if (i == chunk.size()) break;
        if (std::size_t n = utf8::valid_sequence_length(chunk, i)) {
            m_out.append(chunk.substr(i, n));
            i += n;
        } else if (may_continue(chunk, i)) {
            m_carry.assign(chunk.substr(i));
            break;
        } else {
            i += utf8::ill_formed_length(chunk, i);
        }
    }
    return m_out;
}

std::string_view Utf8Filter::finish() {
    // No further bytes can complete the character, so it is dropped.
    m_carry.clear();
    return {};
}

} // namespace quillmoor::previews::office
