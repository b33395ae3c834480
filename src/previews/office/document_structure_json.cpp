/*
 * Writes the formatted view's answer as JSON, each level relying on the overload for the level
 * below, which the JSON library finds by argument type. The ordered variant keeps the keys in the
 * order written here.
 */
#include "previews/office/document_structure.hpp"

namespace quillmoor::previews::office {

void to_json(nlohmann::ordered_json& j, const DocxRunFormatting& f) {
    j = nlohmann::ordered_json{{"bold", f.bold}, {"italic", f.italic}, {"underline", f.underline}};
}

void to_json(nlohmann::ordered_json& j, const DocxRun& run) {
    j = nlohmann::ordered_json{{"text", run.text}, {"formatting", run.formatting}};
}

// Only the fields that matter for the kind are written. The list item is the longest form, and
// `PARAGRAPH_JSON_BYTES` is counted from it, so longer keys here need a larger constant there.
void to_json(nlohmann::ordered_json& j, const DocxParagraphStyle& style) {
    using Kind = DocxParagraphStyle::Kind;
    if (style.kind == Kind::Heading)
        j = nlohmann::ordered_json{{"type", "heading"}, {"level", style.level}};
    else if (style.kind == Kind::ListItem)
        j = nlohmann::ordered_json{{"type", "listItem"}, {"ordered", style.ordered}, {"level", style.level}};
    else
        j = nlohmann::ordered_json{{"type", "body"}};
}

void to_json(nlohmann::ordered_json& j, const DocxParagraph& paragraph) {
    j = nlohmann::ordered_json{{"runs", paragraph.runs}, {"style", paragraph.style}};
}

void to_json(nlohmann::ordered_json& j, const EnrichedDocumentPreviewResponse& response) {
    j = nlohmann::ordered_json{{"paragraphs", response.paragraphs},
                               {"totalParagraphs", response.total_paragraphs},
                               {"truncated", response.truncated}};
}

} // namespace quillmoor::previews::office
