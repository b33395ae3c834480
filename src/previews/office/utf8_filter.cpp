#include "previews/office/utf8_filter.hpp"

#include "previews/text/utf8_lossy.hpp"

namespace quillmoor::previews::office {

namespace {

// True when `tail` could still become a well-formed character with more bytes.
bool may_continue(std::string_view tail) {
    std::size_t subpart = 0;
    return text::well_formed_length(tail, &subpart) == 0 && subpart == tail.size() && tail.size() < 4 &&
           static_cast<unsigned char>(tail[0]) >= 0xC2;
}

} // namespace

std::string_view Utf8Filter::pass(std::string_view chunk) {
    m_out.clear();
    std::string joined;
    if (!m_carry.empty()) {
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
        std::size_t subpart = 0;
        std::size_t n = text::well_formed_length(chunk.substr(i), &subpart);
        if (n > 0) {
            m_out.append(chunk.substr(i, n));
            i += n;
        } else if (i + subpart == chunk.size() && may_continue(chunk.substr(i))) {
            m_carry.assign(chunk.substr(i));
            break;
        } else {
            i += subpart;
        }
    }
    return m_out;
}

std::string_view Utf8Filter::finish() {
    m_carry.clear();
    return {};
}

} // namespace quillmoor::previews::office
