// The shared office readers and the plain text of Word documents.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "package_fixtures.hpp"
#include "platform/file_io.hpp"
#include "previews/office/document_text.hpp"
#include "previews/office/entities.hpp"
#include "previews/office/paragraph_text.hpp"
#include "previews/office/size_guard.hpp"
#include "previews/office/zip_package.hpp"

namespace {

namespace office = quillmoor::previews::office;
using namespace quillmoor::testing;
using Paragraphs = std::vector<std::string>;

// The function takes what stands between the ampersand and the semicolon, and gives nothing for a
// name it does not resolve.
TEST(OfficeEntities, ResolveOnlyWellFormedCharacterReferencesAndThePredefinedFive) {
    struct Case {
        std::string name;
        std::optional<std::string> text;
    };
    // Numbers must be plain digits naming a real character: signs, zero, the surrogate D800 and
    // 110000, one past the last code point, are refused. 99999999999 does not fit 32 bits and must
    // not wrap round to some character. Names and the hexadecimal x are case-sensitive, and nbsp
    // belongs to HTML, not XML.
    for (const auto& [name, text] : std::vector<Case>{{"#65", "A"},
                                                      {"#x41", "A"},
                                                      {"#x20AC", "\xE2\x82\xAC"},
                                                      {"#x1F600", "\xF0\x9F\x98\x80"},
                                                      {"amp", "&"},
                                                      {"lt", "<"},
                                                      {"gt", ">"},
                                                      {"quot", "\""},
                                                      {"apos", "'"},
                                                      {"#X41", std::nullopt},
                                                      {"#0", std::nullopt},
                                                      {"#x0", std::nullopt},
                                                      {"#xD800", std::nullopt},
                                                      {"#+65", std::nullopt},
                                                      {"#-65", std::nullopt},
                                                      {"#x110000", std::nullopt},
                                                      {"#", std::nullopt},
                                                      {"#x", std::nullopt},
                                                      {"nbsp", std::nullopt},
                                                      {"AMP", std::nullopt},
                                                      {"#99999999999", std::nullopt}})
        EXPECT_EQ(office::resolve_entity(name), text) << name;
}

TEST(OfficeXmlText, ParagraphsKeepInnerSpacesJoinRunsAndResolveReferences) {
    struct Case {
        std::string body;
        Paragraphs paragraphs;
    };
    // References that do not resolve, invalid bytes, tabs and breaks drop out without splitting
    // the text around them, and CDATA is skipped. Outer whitespace is trimmed, no-break spaces
    // included, and a paragraph left empty is not listed. When the XML breaks, the text gathered
    // so far is kept, even from the unfinished paragraph, but nothing after the fault is read.
    for (const auto& [body, paragraphs] : std::vector<Case>{
             {"<w:p><w:r><w:t>&#65;&#x41;&amp;&lt;</w:t></w:r></w:p>", {"AA&<"}},
             {"<w:p><w:r><w:t>a&#0;b&#xD800;c&nbsp;d</w:t></w:r></w:p><w:p><w:r><w:t>&amp;after</w:t></w:r></w:p>",
              {"abcd", "&after"}},
             {"<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> world</w:t></w:r></w:p>",
              {"Hello world"}},
             {"<w:p><w:r><w:t>two  spaces</w:t></w:r></w:p>", {"two  spaces"}},
             {"<w:p><w:r><w:t> \t </w:t></w:r></w:p><w:p><w:r><w:t>\xC2\xA0kept\xC2\xA0</w:t></w:r></w:p>", {"kept"}},
             {"<w:p><w:r><w:t>one</w:t><w:tab/><w:br/><w:t>two</w:t></w:r></w:p>", {"onetwo"}},
             {"<w:p><w:r><w:t><![CDATA[hidden]]>shown<!-- no --></w:t></w:r></w:p>", {"shown"}},
             {"<w:p><w:r><w:t>line\r\nend</w:t></w:r></w:p>", {"line\nend"}},
             {"<w:p><w:r><w:t>bad\xFFutf8</w:t></w:r></w:p>", {"badutf8"}},
             {"<w:p><w:r><w:t>first</w:t></w:r></w:p><w:p><w:r><w:t>cut off he", {"first", "cut off he"}},
             {"<w:p><w:r><w:t>ok</w:t></w:r></w:p><w:p><w:r><w:t>x</w:q></w:r></w:p><w:p><w:r><w:t>lost</w:t></w:r></"
              "w:p>",
              {"ok", "x"}},
         })
        EXPECT_EQ(office::extract_xml_text(word_document(body)), paragraphs) << body;
}

// Declared entities are never expanded and external ones never fetched, so
// neither a billion laughs nor a file or network reference can get in.
TEST(OfficeXmlText, RefusesEntityDeclarationsAndExternalReferences) {
    TempDir dir;
    // A real, readable file, so if the external entity were fetched its content would show up
    // between the brackets.
    std::ofstream(dir / "secret.txt") << "SECRET";
    // Expanding b would give eight times haha, 32 characters, enough to show in the result.
    std::string laughs = R"(<!DOCTYPE d [<!ENTITY a "haha"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>)";
    std::string external = "<!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + (dir / "secret.txt").string() + "\">]>";
    std::string remote = R"(<!DOCTYPE d SYSTEM "http://127.0.0.1:9/evil.dtd">)";
    for (const auto& doctype : {laughs, external, remote}) {
        // The same body serves the three doctypes, so each run also meets names its doctype does
        // not declare. The brackets show that the paragraph was read and that the references in it
        // gave nothing.
        std::string xml = doctype + "<d><w:p xmlns:w=\"w\"><w:t>[&b;&x;&y;]</w:t></w:p></d>";
        EXPECT_EQ(office::extract_xml_text(xml), Paragraphs{"[]"}) << doctype;
    }
}

TEST(OfficeSizeGuard, PassesTheLimitAndRefusesOneByteMore) {
    TempDir dir;
    auto path = (dir / "big.docx").string();
    // The comma expression creates the file first, because resize_file fails on a path that does
    // not exist. Growing it fills it with zeros, so nothing has to be written.
    std::filesystem::resize_file((std::ofstream(path), path), office::DOCUMENT_SIZE_LIMIT);
    EXPECT_EQ(office::guard_preview_size(path, office::DOCUMENT_SIZE_LIMIT, "Document"), office::DOCUMENT_SIZE_LIMIT);
    std::filesystem::resize_file(path, office::DOCUMENT_SIZE_LIMIT + 1);
    // One byte over rounds to the same figure as the limit, so the message shows 50.0 against 50.
    EXPECT_EQ(office::guard_preview_size(path, office::DOCUMENT_SIZE_LIMIT, "Document").error(),
              "Document is too large to preview (50.0 MB, limit 50 MB)");
    // Sizes are shown in units of 1,048,576 bytes: 63,000,000 / 1,048,576 is 60.08, printed as
    // 60.1.
    std::filesystem::resize_file(path, 63'000'000);
    EXPECT_EQ(office::guard_preview_size(path, office::DOCUMENT_SIZE_LIMIT, "Presentation").error(),
              "Presentation is too large to preview (60.1 MB, limit 50 MB)");
    EXPECT_EQ(office::guard_preview_size((dir / "none.docx").string(), 10, "Document").error(), "File not found");
}

// A member that inflates past its limit fails its read instead of filling memory.
TEST(OfficeZip, AMemberPastItsLimitFailsItsRead) {
    TempDir dir;
    auto path = (dir / "bomb.zip").string();
    // Eight MiB of zeros, eight times the limit given to find below.
    write_zip(path, {{"zeros.xml", std::string(8 << 20, '\0')}});
    auto package = office::ZipPackage::open(*quillmoor::platform::file_io::open_for_reading(path));
    ASSERT_TRUE(package) << package.error();
    // Finding the member succeeds even though it is too large. The limit takes effect while
    // reading, so callers must check the result of the read as well.
    auto member = package->find("zeros.xml", 1 << 20);
    ASSERT_TRUE(member);
    auto all = member->read_all();
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error(), "zeros.xml is larger than 1 MiB when decompressed");
}

// Holds a one-part Word file for the length of a test. The directory must be declared before the
// path, because members are initialised in that order and the path is built from it. Keep the
// object alive while its path is in use.
struct DocxCase {
    TempDir dir;
    std::string path = (dir / "doc.docx").string();
    explicit DocxCase(const std::string& body) { write_zip(path, {{"word/document.xml", word_document(body)}}); }
};

TEST(DocumentText, JoinsParagraphsWithBlankLinesAndCountsThem) {
    // Four paragraphs go in, but the self-closed one and the one with empty text are neither
    // joined nor counted, so no extra blank lines appear and the total is 2.
    DocxCase doc(word_paragraph("One") + "<w:p/>" + word_paragraph("") + word_paragraph("Two"));
    auto text = office::document_text_blocking(doc.path, std::nullopt);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->content, "One\n\nTwo");
    EXPECT_EQ(text->total_paragraphs, 2u);
    EXPECT_FALSE(text->truncated);
    EXPECT_EQ(nlohmann::ordered_json(*text).dump(),
              R"({"content":"One\n\nTwo","truncated":false,"totalParagraphs":2})");

    // A document without paragraphs is a success with empty content, unlike a package that lacks
    // its main part.
    DocxCase empty("");
    EXPECT_EQ(nlohmann::ordered_json(*office::document_text_blocking(empty.path, std::nullopt)).dump(),
              R"({"content":"","truncated":false,"totalParagraphs":0})");
}

TEST(DocumentText, CutsAtTheLimitOnACharacterBoundary) {
    DocxCase doc(word_paragraph("caf\xC3\xA9") + word_paragraph("end")); // "café\n\nend": 10 bytes
    struct Case {
        std::uint64_t limit;
        std::string content;
        bool truncated;
    };
    // Limits count bytes, separators included. The accented letter takes bytes 4 and 5, so a limit
    // of 4 would split it and the cut steps back to 3. A limit equal to the full length is no
    // truncation.
    for (const auto& [limit, content, truncated] : std::vector<Case>{
             {10, "caf\xC3\xA9\n\nend", false}, {9, "caf\xC3\xA9\n\nen", true}, {4, "caf", true}, {0, "", true}}) {
        auto text = office::document_text_blocking(doc.path, limit);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->content, content) << limit;
        EXPECT_EQ(text->truncated, truncated) << limit;
        // The total covers the whole document whatever the limit, even when no content is
        // returned.
        EXPECT_EQ(text->total_paragraphs, 2u);
    }
}

TEST(DocumentText, CountsEveryParagraphOfALongDocumentWhileKeepingOnlyThePrefix) {
    std::string body;
    for (int i = 0; i < 100'000; ++i) body += word_paragraph("paragraph " + std::to_string(i));
    DocxCase doc(body);
    auto text = office::document_text_blocking(doc.path, 20);
    ASSERT_TRUE(text);
    // The first paragraph takes 11 bytes and the separator 2, which leaves 7 of the 20 for the
    // start of the second.
    EXPECT_EQ(text->content, "paragraph 0\n\nparagra");
    // Reading must go on to the end of the document after the limit is reached, or this count
    // would stop at 2.
    EXPECT_EQ(text->total_paragraphs, 100'000u);
    EXPECT_TRUE(text->truncated);
}

TEST(DocumentText, NamesFilesThatAreNoDocuments) {
    TempDir dir;
    auto sheet = (dir / "book.docx").string(), plain = (dir / "plain.docx").string(),
         locked = (dir / "locked.docx").string();
    write_zip(sheet, {{"xl/workbook.xml", "<workbook/>"}});
    // The main part is in this package, but encrypted; it is expected to be reported just like a
    // missing one.
    write_zip(locked, {{"word/document.xml", word_document(word_paragraph("hidden"))}}, Encryption::Everything);
    std::ofstream(plain) << "just some text, no zip";
    EXPECT_EQ(office::document_text_blocking(sheet, std::nullopt).error(), office::MISSING_DOCUMENT_PART);
    EXPECT_EQ(office::document_text_blocking(locked, std::nullopt).error(), office::MISSING_DOCUMENT_PART);
    // A file that is no zip fails on opening, before any part is looked up, so it has a message of
    // its own. Only the prefix is pinned, which leaves the reason after it free to vary.
    EXPECT_TRUE(office::document_text_blocking(plain, std::nullopt).error().starts_with("Cannot read document: "));
    EXPECT_EQ(office::document_text_blocking((dir / "none.docx").string(), std::nullopt).error(), "File not found");
}

} // namespace
