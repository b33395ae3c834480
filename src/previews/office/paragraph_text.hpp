#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "previews/office/xml_reader.hpp"

namespace quillmoor::previews::office {

// Collects the text of `t` elements (any prefix) into paragraphs ended by `p`
// ends (any prefix), each trimmed of Unicode white space and dropped when
// empty. Runs join without separators; nothing else adds text.
class ParagraphText final : public XmlHandler {
public:
    // Receives each non-empty trimmed paragraph in document order.
    using Sink = std::function<void(std::string_view paragraph)>;
    explicit ParagraphText(Sink sink) : m_sink(std::move(sink)) {}

    void on_start(const XmlName& name, const XmlAttributes&) override;
    void on_end(const XmlName& name) override;
    void on_text(std::string_view text) override;
    void on_malformed(std::string_view message) override { m_malformed = std::string(message); }
    // Hands over the paragraph under way when the part ends (or breaks off).
    void finish();
    // The parser's message when the part broke off.
    const std::optional<std::string>& malformed() const { return m_malformed; }

private:
    void flush();

    Sink m_sink;
    std::optional<std::string> m_malformed;
    bool m_in_text = false;
    std::string m_buffer;
};

// The non-empty, trimmed text of each paragraph of a part, in document order;
// a malformed part gives the paragraphs read up to the fault.
std::vector<std::string> extract_xml_text(std::string_view xml);

} // namespace quillmoor::previews::office
