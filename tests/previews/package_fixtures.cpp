/*
 * Builds ZIP packages and the XML parts of text documents and slides as plain strings. The pieces
 * nest: paragraphs go into word_document and shapes into slide_xml, and the finished part becomes
 * a member for write_zip. Texts are inserted without escaping, so a caller must pass text that is
 * valid inside XML.
 */
#include "package_fixtures.hpp"

#include "helpers/archive_fixtures.hpp"

namespace quillmoor::testing {

void write_zip(const std::string& path, const std::vector<Member>& members, Encryption encryption) {
    std::vector<FixtureMember> entries;
    for (const auto& [name, content] : members) entries.push_back({.path = name, .data = content});
    // One fixed password covers the whole archive, so a test that opens an encrypted package has
    // to give the same one.
    write_archive(path, archives::ArchiveFormat::Zip, entries, encryption == Encryption::Everything ? "secret" : "");
}

std::string word_document(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
           body + "</w:body></w:document>";
}

std::string word_paragraph(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

std::string slide_xml(const std::string& shapes) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
           R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree>)" +
           shapes + "</p:spTree></p:cSld></p:sld>";
}

std::string slide_shape(const std::string& placeholder, const std::vector<std::pair<std::string, int>>& paragraphs) {
    std::string ph;
    // "-" is tested first because it would otherwise become a type of that name; "title" gives a
    // placeholder with type="title".
    if (placeholder == "-")
        ph = "<p:ph/>";
    else if (!placeholder.empty())
        ph = "<p:ph type=\"" + placeholder + "\"/>";
    std::string out =
        "<p:sp><p:nvSpPr><p:cNvPr id=\"1\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:txBody>";
    for (const auto& [text, level] : paragraphs) {
        out += "<a:p>";
        // Level 0 is still written as lvl="0"; only a negative level leaves the paragraph without
        // properties.
        if (level >= 0) out += "<a:pPr lvl=\"" + std::to_string(level) + "\"/>";
        out += "<a:r><a:t>" + text + "</a:t></a:r></a:p>";
    }
    return out + "</p:txBody></p:sp>";
}

} // namespace quillmoor::testing
