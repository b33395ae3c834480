/*
 * Collects the text shapes of a slide from XML events and sorts their paragraphs into title,
 * subtitle and body. The reader works on one current shape and one text buffer, steered by flags
 * that start tags set and end tags clear. A paragraph joins the shape at its end tag, and the
 * shape joins the list at its own. assemble_slide then goes through the finished list by role.
 */
#include "previews/office/slide_shapes.hpp"

#include "previews/office/numbering.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::office {

namespace {

std::string join_lines(const std::vector<SlideParagraph>& paragraphs) {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) out += "\n";
        out += paragraphs[i].text;
    }
    return out;
}

// The first shape of a role that holds text fills it; later ones are left out.
void fill_once(std::optional<std::string>& slot, const ExtractedShape& shape) {
    if (slot) return;
    std::string text = join_lines(shape.paragraphs);
    if (!text.empty()) slot = std::move(text);
}

} // namespace

PlaceholderKind placeholder_kind(std::optional<std::string_view> type) {
    if (type == "title" || type == "ctrTitle") return PlaceholderKind::Title;
    if (type == "subTitle") return PlaceholderKind::Subtitle;
    if (type == "dt" || type == "ftr" || type == "sldNum") return PlaceholderKind::Footer;
    // An absent type equals none of the names above, so a placeholder without one is body text, as
    // is one of an unlisted type.
    return PlaceholderKind::Body;
}

void SlideShapeReader::on_start(const XmlName& name, const XmlAttributes& attributes) {
    if (name.is("sp", "p")) {
        // Starting afresh also discards paragraphs gathered outside a shape, which would otherwise
        // be attached to this one.
        m_shape = ExtractedShape{};
        m_in_shape = true;
    } else if (name.local == "nvSpPr") {
        m_in_properties = true;
    } else if (name.local == "ph" && m_in_properties) {
        // Runs only for a `ph` inside `nvSpPr`; a shape without one keeps no kind.
        m_shape.kind = placeholder_kind(attributes.get_unprefixed("type"));
    } else if (name.local == "p" && name.prefix == "a") {
        // Text and level are reset together, so a paragraph without `pPr` does not take over the
        // level of the one before.
        m_buffer.clear();
        m_level = 0;
        m_in_paragraph = true;
    } else if (name.local == "pPr" && name.prefix == "a" && m_in_paragraph) {
        // A level that is no number or is above 255 counts as 0.
        if (auto lvl = attributes.get_unprefixed("lvl")) m_level = read_unsigned<std::uint8_t>(lvl).value_or(0);
    } else if (name.local == "t" && name.prefix == "a") {
        m_in_text = true;
    }
}

void SlideShapeReader::on_end(const XmlName& name) {
    if (name.local == "nvSpPr") {
        m_in_properties = false;
    } else if (name.local == "t" && name.prefix == "a") {
        m_in_text = false;
    } else if (name.local == "p" && name.prefix == "a" && m_in_paragraph) {
        auto trimmed = support::utf8::trim_white_space(m_buffer);
        if (!trimmed.empty()) m_shape.paragraphs.push_back({std::string(trimmed), m_level});
        m_buffer.clear();
        m_in_paragraph = false;
    } else if (name.is("sp", "p") && m_in_shape) {
        m_shapes.push_back(std::move(m_shape));
        // A moved-from optional still holds a value, so the shape is replaced to leave no old role
        // behind.
        m_shape = ExtractedShape{};
        m_in_shape = false;
    }
}

void SlideShapeReader::on_text(std::string_view text) {
    if (m_in_text) m_buffer.append(text);
}

EnrichedSlide assemble_slide(std::uint64_t number, std::vector<ExtractedShape> shapes) {
    EnrichedSlide slide;
    slide.slide_number = number;
    for (auto& shape : shapes) {
        // Shapes that are no placeholder count as body. Footers match none of the branches below,
        // and a second title is dropped, not moved to the body.
        auto kind = shape.kind.value_or(PlaceholderKind::Body);
        if (kind == PlaceholderKind::Title)
            fill_once(slide.title, shape);
        else if (kind == PlaceholderKind::Subtitle)
            fill_once(slide.subtitle, shape);
        else if (kind == PlaceholderKind::Body)
            for (auto& p : shape.paragraphs) slide.body.push_back(std::move(p));
    }
    return slide;
}

} // namespace quillmoor::previews::office
