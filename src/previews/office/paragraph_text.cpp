/*
 * Gathers text between `t` tags in one buffer and passes it on, trimmed, at each `p` end. Callers
 * run finish() after the reading, or text left over from a broken-off paragraph is lost.
 */
#include "previews/office/paragraph_text.hpp"

#include "support/utf8.hpp"

namespace quillmoor::previews::office {

void ParagraphText::on_start(const XmlName& name, const XmlAttributes&) {
    if (name.local == "t") m_in_text = true;
}

void ParagraphText::on_end(const XmlName& name) {
    if (name.local == "t") m_in_text = false;
    if (name.local == "p") flush();
}

void ParagraphText::on_text(std::string_view text) {
    if (m_in_text) m_buffer.append(text);
}

void ParagraphText::finish() { flush(); }

void ParagraphText::flush() {
    auto trimmed = support::utf8::trim_white_space(m_buffer);
    // The view is good only during the call, so a sink copies what it keeps.
    if (!trimmed.empty()) m_sink(trimmed);
    m_buffer.clear();
}

std::vector<std::string> extract_xml_text(std::string_view xml) {
    std::vector<std::string> paragraphs;
    ParagraphText reader([&](std::string_view paragraph) { paragraphs.emplace_back(paragraph); });
    read_xml(xml, reader);
    reader.finish();
    return paragraphs;
}

} // namespace quillmoor::previews::office
