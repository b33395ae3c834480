/*
 * Builds small Word packages and checks the structured text read back from them: paragraph styles,
 * run flags, cut-offs and errors. The string helpers compose paragraph XML, which is wrapped as a
 * main document part, zipped into a temporary directory and read by path. Results are mostly
 * compared as JSON, so field names are pinned along with values. Each test that needs a file makes
 * its own directory, so none depends on another.
 */
#include "previews/office/document_structure.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "package_fixtures.hpp"
#include "previews/office/document_text.hpp"
#include "previews/office/heading_style.hpp"

namespace {

namespace office = quillmoor::previews::office;
using namespace quillmoor::testing;
using Json = nlohmann::ordered_json;

// The ids matter to the tests below. Number 5 leads to abstract 0, a bullet list; 6 leads to
// abstract 1, which defines levels 0 and 1 but no level 2; 7 points to abstract 9, which is not
// defined.
const std::string NUMBERING =
    R"(<w:numbering xmlns:w="w">)"
    R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>)"
    R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl>)"
    R"(<w:lvl w:ilvl="1"><w:numFmt w:val="lowerLetter"/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="5"><w:abstractNumId w:val="0"/></w:num>)"
    R"(<w:num w:numId="6"><w:abstractNumId w:val="1"/></w:num>)"
    R"(<w:num w:numId="7"><w:abstractNumId w:val="9"/></w:num></w:numbering>)";

// Both arguments are ready XML, not text. With no properties the w:pPr element is left out
// altogether, so plain paragraphs also cover its absence.
std::string paragraph(const std::string& properties, const std::string& runs) {
    return "<w:p>" + (properties.empty() ? "" : "<w:pPr>" + properties + "</w:pPr>") + runs + "</w:p>";
}
// The text goes in unescaped, so callers must not pass a bare ampersand or less-than sign. The
// preserve attribute marks leading and trailing blanks as content, which the size limit test
// relies on.
std::string run(const std::string& text, const std::string& properties = "") {
    return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") + "<w:t xml:space=\"preserve\">" +
           text + "</w:t></w:r>";
}
// A negative level leaves out w:ilvl, which the reader is expected to treat as level 0.
std::string numbered(int id, int level = -1) {
    return "<w:numPr>" + (level < 0 ? "" : "<w:ilvl w:val=\"" + std::to_string(level) + "\"/>") + "<w:numId w:val=\"" +
           std::to_string(id) + "\"/></w:numPr>";
}

// Returns the style objects in document order. Passing false leaves out the numbering part, so a
// numId then has nothing to be looked up in.
Json styles_of(const std::string& body, bool with_numbering = true) {
    TempDir dir;
    auto path = (dir / "doc.docx").string();
    std::vector<Member> members{{"word/document.xml", word_document(body)}};
    if (with_numbering) members.emplace_back("word/numbering.xml", NUMBERING);
    write_zip(path, members);
    auto result = office::enriched_document_text_blocking(path, std::nullopt);
    EXPECT_TRUE(result) << result.error();
    Json styles = Json::array();
    Json whole = *result;
    for (const auto& p : whole["paragraphs"]) styles.push_back(p["style"]);
    return styles;
}

TEST(DocumentStructure, HeadingStyleNames) {
    struct Case {
        std::string name;
        std::optional<std::uint8_t> level;
    };
    // Case, a space and a plus sign are accepted, and the number is clamped to 1 to 6: 0 becomes 1
    // and 12 becomes 6. 256 does not fit the eight-bit level, so it gives no heading at all
    // instead of 6, and trailing letters also rule a name out.
    for (const auto& [name, level] : std::vector<Case>{{"Heading1", 1},
                                                       {"heading 3", 3},
                                                       {"Heading0", 1},
                                                       {"Heading12", 6},
                                                       {"HEADING +2", 2},
                                                       {"Title", 1},
                                                       {"Subtitle", 2},
                                                       {"Heading", std::nullopt},
                                                       {"Heading1Char", std::nullopt},
                                                       {"Heading256", std::nullopt},
                                                       {"Normal", std::nullopt}})
        EXPECT_EQ(office::parse_heading_style(name), level) << name;
}

TEST(DocumentStructure, DecidesHeadingsListsAndBody) {
    // A heading style outranks numbering on the same paragraph. Outline levels count from zero, so
    // 0 is heading 1, while 9 would be heading 10 and is clamped to 6. numId 0 means no list and
    // leaves body text.
    std::string body = paragraph("<w:pStyle w:val=\"Heading2\"/>" + numbered(6), run("heading wins")) +
                       paragraph("<w:outlineLvl w:val=\"0\"/>", run("outline 0")) +
                       paragraph("<w:outlineLvl w:val=\"9\"/>", run("outline 9")) +
                       paragraph(numbered(5), run("bullet")) + paragraph(numbered(6, 2), run("numbered, level 2")) +
                       paragraph(numbered(7), run("unknown abstract")) + paragraph(numbered(0), run("numId 0")) +
                       paragraph("", run("plain"));
    EXPECT_EQ(styles_of(body), Json::parse(R"([
        {"type":"heading","level":2}, {"type":"heading","level":1}, {"type":"heading","level":6},
        {"type":"listItem","ordered":false,"level":0}, {"type":"listItem","ordered":true,"level":2},
        {"type":"listItem","ordered":true,"level":0}, {"type":"body"}, {"type":"body"}])"));
    // Without a numbering part the list falls back to unordered, though id 6 is decimal in
    // NUMBERING. When the part exists but the level or abstract is not found, as with 6 at level 2
    // and with 7, the fallback above is ordered.
    EXPECT_EQ(styles_of(paragraph(numbered(6), run("no numbering part")), false),
              Json::parse(R"([{"type":"listItem","ordered":false,"level":0}])"));
}

TEST(DocumentStructure, RunFlagsFollowTheirValues) {
    TempDir dir;
    auto path = (dir / "doc.docx").string();
    // A bare element switches a flag on, and its value can switch it off again. The seventh run
    // has no text and must vanish from the answer. Bold inside the paragraph properties formats
    // the paragraph mark only, so the last run stays plain.
    std::string body =
        paragraph("", run("b", "<w:b/>") + run("nb", "<w:b w:val=\"false\"/>") + run("b1", "<w:b w:val=\"1\"/>") +
                          run("i", "<w:i/>") + run("u", "<w:u w:val=\"single\"/>") +
                          run("nu", "<w:u w:val=\"none\"/>") + "<w:r><w:t></w:t></w:r>") +
        "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr>" + run("mark props only") + "</w:p>";
    write_zip(path, {{"word/document.xml", word_document(body)}});
    auto result = office::enriched_document_text_blocking(path, std::nullopt);
    ASSERT_TRUE(result) << result.error();
    // Comparing dumped text makes the order of keys count as well; the parse and dump of the
    // expected value only strip its whitespace.
    EXPECT_EQ(Json(*result).dump(), Json::parse(R"({"paragraphs":[
        {"runs":[
          {"text":"b","formatting":{"bold":true,"italic":false,"underline":false}},
          {"text":"nb","formatting":{"bold":false,"italic":false,"underline":false}},
          {"text":"b1","formatting":{"bold":true,"italic":false,"underline":false}},
          {"text":"i","formatting":{"bold":false,"italic":true,"underline":false}},
          {"text":"u","formatting":{"bold":false,"italic":false,"underline":true}},
          {"text":"nu","formatting":{"bold":false,"italic":false,"underline":false}}],
         "style":{"type":"body"}},
        {"runs":[{"text":"mark props only","formatting":{"bold":false,"italic":false,"underline":false}}],
         "style":{"type":"body"}}],
        "totalParagraphs":2,"truncated":false})")
                                        .dump());
}

TEST(DocumentStructure, StopsBeforeTheParagraphThatPassesTheLimit) {
    TempDir dir;
    auto path = (dir / "doc.docx").string();
    // The blank paragraph is neither listed nor charged. The others cost 6 and 5 bytes, with no
    // separator counted, so 11 fits both and 10 only the first. If the trailing blank run were
    // dropped, 10 would fit both.
    std::string body = paragraph("", run("   ")) + paragraph("", run("six b") + run(" ")) + paragraph("", run("five!"));
    write_zip(path, {{"word/document.xml", word_document(body)}});
    struct Case {
        std::uint64_t limit;
        std::size_t listed;
        bool truncated;
    };
    for (auto [limit, listed, truncated] : std::vector<Case>{{10, 1, true}, {11, 2, false}, {0, 0, true}}) {
        auto result = office::enriched_document_text_blocking(path, limit);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->paragraphs.size(), listed) << limit;
        // The total here is the number listed, not the number in the document, unlike the plain
        // text reader, which goes on counting past its limit.
        EXPECT_EQ(result->total_paragraphs, listed);
        EXPECT_EQ(result->truncated, truncated) << limit;
    }
}

TEST(DocumentStructure, AMalformedPartGivesTheParagraphsBeforeTheFault) {
    TempDir dir;
    auto path = (dir / "doc.docx").string();
    // The mismatched tag comes after a complete paragraph, so the reader keeps that one and
    // reports neither an error nor a cut.
    write_zip(path, {{"word/document.xml", word_document(paragraph("", run("kept")) + "<w:p><w:r></w:x>")}});
    auto result = office::enriched_document_text_blocking(path, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->paragraphs.size(), 1u);
    EXPECT_FALSE(result->truncated);
    write_zip(path, {{"word/other.xml", "<x/>"}});
    EXPECT_EQ(office::enriched_document_text_blocking(path, std::nullopt).error(),
              "Not a valid docx file (missing word/document.xml)");
}

// Countless one-letter paragraphs cost the answer their structure, not their
// text: it lists at most so many paragraphs in at most so many bytes of JSON,
// and says it was cut.
TEST(DocumentStructure, TheAnswerItselfIsBoundedAndSaysItWasCut) {
    TempDir dir;
    auto path = (dir / "tiny.docx").string();
    std::string body;
    for (int i = 0; i < 120'000; ++i) body += paragraph("", run("a"));
    write_zip(path, {{"word/document.xml", word_document(body)}});
    // The text is only 120,000 bytes, far below the second limit of 64 MiB, so in that round the
    // cut can only come from the bounds on the answer itself.
    for (std::uint64_t limit : {office::DEFAULT_PREVIEW_TEXT_BYTES, std::uint64_t{64} << 20}) {
        auto result = office::enriched_document_text_blocking(path, limit);
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(result->truncated) << limit;
        EXPECT_LE(result->paragraphs.size(), office::MAX_PREVIEW_PARAGRAPHS) << limit;
        // The keys around the paragraph list take 58 bytes with a five-digit total, so the extra
        // 64 covers them.
        EXPECT_LE(Json(*result).dump().size(), office::answer_json_limit(limit) + 64) << limit;
        EXPECT_GT(result->paragraphs.size(), 10'000u) << limit;
    }
    // With the large limit the paragraph cap is what ends the list, so it must be reached exactly.
    EXPECT_EQ(office::enriched_document_text_blocking(path, std::uint64_t{64} << 20)->paragraphs.size(),
              office::MAX_PREVIEW_PARAGRAPHS);
}

// A main part that breaks off before its first paragraph is read (an
// attribute past the parser's limit, a broken tag) is no empty document.
TEST(DocumentStructure, ADocumentWhoseOnlyParagraphIsUnreadableSaysSo) {
    TempDir dir;
    auto path = (dir / "unreadable.docx").string();
    // Neither document yields a complete paragraph or any text before the fault, which sets them
    // apart from the malformed part that still gives its first paragraph.
    const std::string documents[] = {
        word_document("<w:p w:rsidR=\"" + std::string(11'000'000, '0') + "\">" + run("lost") + "</w:p>"),
        word_document("<w:p><w:r></w:x></w:r></w:p>"),
    };
    for (const auto& document : documents) {
        write_zip(path, {{"word/document.xml", document}});
        auto enriched = office::enriched_document_text_blocking(path, std::nullopt);
        // The streamed value is evaluated only if the assertion fails, which is when there is a
        // value to print.
        ASSERT_FALSE(enriched) << Json(*enriched).dump();
        EXPECT_TRUE(enriched.error().starts_with("Cannot read document content: ")) << enriched.error();
        auto plain = office::document_text_blocking(path, std::nullopt);
        ASSERT_FALSE(plain) << plain->content;
        EXPECT_TRUE(plain.error().starts_with("Cannot read document content: ")) << plain.error();
    }
}

} // namespace
