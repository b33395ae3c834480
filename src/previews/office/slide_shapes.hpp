#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "previews/office/presentation.hpp"
#include "previews/office/xml_reader.hpp"

namespace quillmoor::previews::office {

// The role of a shape's placeholder, from its `type` attribute.
enum class PlaceholderKind { Title, Subtitle, Footer, Body };

PlaceholderKind placeholder_kind(std::optional<std::string_view> type);

// The paragraphs of one text shape and its placeholder role, if any.
struct ExtractedShape {
    std::vector<SlideParagraph> paragraphs;
    std::optional<PlaceholderKind> kind;
};

// Collects the shapes of one slide in document order.
class SlideShapeReader final : public XmlHandler {
public:
    void on_start(const XmlName& name, const XmlAttributes& attributes) override;
    void on_end(const XmlName& name) override;
    void on_text(std::string_view text) override;
    std::vector<ExtractedShape> take() { return std::move(m_shapes); }

private:
    std::vector<ExtractedShape> m_shapes;
    ExtractedShape m_shape;
    std::string m_buffer;
    std::uint8_t m_level = 0;
    bool m_in_shape = false, m_in_properties = false, m_in_paragraph = false, m_in_text = false;
};

// Title, subtitle and body of a slide from its shapes; footers are left out.
EnrichedSlide assemble_slide(std::uint64_t number, std::vector<ExtractedShape> shapes);

} // namespace quillmoor::previews::office
