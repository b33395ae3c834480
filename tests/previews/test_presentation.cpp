/*
 * Writes small slide packages to a temp folder and compares the JSON the presentation reader gives
 * for them. Most tests build a Deck, which zips its members when constructed, and call read(),
 * which goes through the blocking entry point with a path. The last test opens the package itself,
 * because it has to count the passes made over it and hand in a stop token. Slides and notes pages
 * are paired by the number in their part names.
 */
#include "previews/office/presentation.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "package_fixtures.hpp"
#include "platform/file_io.hpp"
#include "previews/office/zip_package.hpp"

namespace {

namespace office = quillmoor::previews::office;
using namespace quillmoor::testing;
using Json = nlohmann::ordered_json;

// Each string becomes a paragraph with one run. The text goes into the XML unescaped, so callers
// must pass valid XML text.
std::string notes_xml(const std::vector<std::string>& paragraphs) {
    std::string body;
    for (const auto& p : paragraphs) body += "<a:p><a:r><a:t>" + p + "</a:t></a:r></a:p>";
    return slide_xml("<p:sp><p:txBody>" + body + "</p:txBody></p:sp>");
}

struct Deck {
    // Must stay before path, whose initializer uses it: members are initialized in declaration
    // order.
    TempDir dir;
    std::string path = (dir / "deck.pptx").string();
    explicit Deck(const std::vector<Member>& members) { write_zip(path, members); }
    // Without a value the reader applies its own limit of 50 slides. A failure is recorded and
    // gives a null JSON, so the calling test runs on and fails at its comparisons.
    Json read(std::optional<std::uint64_t> max_slides = std::nullopt) const {
        auto result = office::presentation_text_blocking(path, max_slides);
        EXPECT_TRUE(result) << result.error();
        return result ? Json(*result) : Json();
    }
};

// The -1 fills the level of the paragraph; body text written with -1 reads back as level 0.
std::string titled(const std::string& title) { return slide_xml(slide_shape("title", {{title, -1}})); }

TEST(Presentation, OrdersSlidesByTheNumberInTheirNames) {
    // Plain text order would put slide10 before slide2. The name with "+3" counts as slide 3,
    // while slideX and the rels part are neither listed nor counted, which leaves a total of four.
    Deck deck({{"ppt/slides/slide10.xml", titled("ten")},
               {"ppt/slides/slide2.xml", titled("two")},
               {"ppt/slides/slide1.xml", titled("one")},
               {"ppt/slides/_rels/slide1.xml.rels", "<r/>"},
               {"ppt/slides/slideX.xml", titled("not a slide")},
               {"ppt/slides/slide+3.xml", titled("plus three")}});
    auto result = deck.read();
    std::vector<std::pair<int, std::string>> order;
    for (const auto& slide : result["slides"]) order.emplace_back(slide["slideNumber"], slide["title"]);
    EXPECT_EQ(order,
              (std::vector<std::pair<int, std::string>>{{1, "one"}, {2, "two"}, {3, "plus three"}, {10, "ten"}}));
    EXPECT_EQ(result["totalSlides"], 4);
    EXPECT_EQ(result["truncated"], false);
}

TEST(Presentation, SortsShapesIntoTitleSubtitleBodyAndNotes) {
    // The empty title does not use up the title, so the ctrTitle after it is taken and its
    // paragraphs are joined by a newline. A further title is dropped and does not fall into the
    // body. Date, footer and slide number are left out, and blank body paragraphs vanish.
    std::string shapes = slide_shape("title", {}) + slide_shape("ctrTitle", {{"Main", -1}, {"line two", -1}}) +
                         slide_shape("title", {{"ignored second title", -1}}) + slide_shape("subTitle", {{"Sub", -1}}) +
                         slide_shape("dt", {{"1/1/2024", -1}}) + slide_shape("ftr", {{"footer", -1}}) +
                         slide_shape("sldNum", {{"7", -1}}) + slide_shape("-", {{"placeholder body", -1}}) +
                         slide_shape("body", {{"point", 0}, {"  sub point  ", 2}, {" ", 1}}) +
                         slide_shape("", {{"text box", -1}});
    // Prompt text is removed whatever its case, and the rest is trimmed and joined: slide 3 keeps
    // "Say hello\n3". Slide 4 has nothing left, so its notes are null and not an empty string.
    Deck deck({{"ppt/slides/slide3.xml", slide_xml(shapes)},
               {"ppt/notesSlides/notesSlide3.xml", notes_xml({"Say hello", "Click to add notes", "  3 "})},
               {"ppt/slides/slide4.xml", titled("quiet")},
               {"ppt/notesSlides/notesSlide4.xml", notes_xml({"CLICK TO ADD NOTES"})}});
    EXPECT_EQ(deck.read()["slides"], Json::parse(R"([
        {"slideNumber":3,"title":"Main\nline two","subtitle":"Sub",
         "body":[{"text":"placeholder body","level":0},{"text":"point","level":0},{"text":"sub point","level":2},
                 {"text":"text box","level":0}],
         "notes":"Say hello\n3"},
        {"slideNumber":4,"title":"quiet","subtitle":null,"body":[],"notes":null}])"));
}

TEST(Presentation, ReadsOnlyTheFirstSlidesAndCountsTheRest) {
    std::vector<Member> members;
    for (int i = 1; i <= 60; ++i) members.emplace_back("ppt/slides/slide" + std::to_string(i) + ".xml", titled("s"));
    Deck deck(members);
    auto defaults = deck.read();
    EXPECT_EQ(defaults["slides"].size(), 50u);
    EXPECT_EQ(defaults["totalSlides"], 60);
    EXPECT_EQ(defaults["truncated"], true);
    // Zero is a real limit, not a request for the default: no slide is read, yet 60 are counted.
    auto none = deck.read(0);
    EXPECT_EQ(none["slides"].size(), 0u);
    EXPECT_EQ(none["truncated"], true);
    EXPECT_EQ(deck.read(60)["truncated"], false);

    Deck empty(std::vector<Member>{{"ppt/presentation.xml", "<p/>"}});
    // A package without slides is an empty deck, not an error. Comparing the dump also fixes the
    // order of the keys.
    EXPECT_EQ(empty.read().dump(), R"({"slides":[],"totalSlides":0,"truncated":false})");
}

TEST(Presentation, MalformedSlidesKeepTheShapesBeforeTheFault) {
    // The mismatched closing tag follows a complete slide, so the title is already collected.
    // Notes that break at their first tag become null and do not fail the slide.
    Deck deck({{"ppt/slides/slide1.xml", slide_xml(slide_shape("title", {{"kept", -1}})) + "<p:sp><a:p></p:x>"},
               {"ppt/notesSlides/notesSlide1.xml", "<not closed"}});
    auto slide = deck.read()["slides"][0];
    EXPECT_EQ(slide["title"], "kept");
    EXPECT_EQ(slide["notes"], nullptr);
}

TEST(Presentation, NamesFilesThatAreNoPresentations) {
    TempDir dir;
    auto plain = (dir / "plain.pptx").string();
    std::ofstream(plain) << "not a package";
    EXPECT_TRUE(
        office::presentation_text_blocking(plain, std::nullopt).error().starts_with("Cannot read presentation: "));
    EXPECT_EQ(office::presentation_text_blocking((dir / "none.pptx").string(), std::nullopt).error(), "File not found");
    // The phrase matches in any case and with words around it, but "click to add" with nothing
    // after it does not count.
    EXPECT_TRUE(office::is_notes_boilerplate("Please CLICK to add text here"));
    EXPECT_FALSE(office::is_notes_boilerplate("click to add"));
}

// A deck of one slide and thousands of notes pages is read in the same
// passes over the package as a deck of one notes page: its names, then the
// shown slides with their own notes. A requested stop ends the reading.
TEST(Presentation, ReadsOnlyTheShownSlidesAndTheirNotesInOnePass) {
    // Returns the passes used by the read alone, and either the answer or the error text as JSON,
    // so callers can compare both outcomes the same way.
    auto passes_for = [](int notes_pages, std::uint64_t shown, std::stop_token stop = {}) {
        std::vector<Member> members{{"ppt/slides/slide1.xml", titled("one")},
                                    {"ppt/slides/slide2.xml", titled("two")},
                                    {"ppt/slides/slide3.xml", titled("three")}};
        for (int i = 1; i <= notes_pages; ++i)
            members.emplace_back("ppt/notesSlides/notesSlide" + std::to_string(i) + ".xml",
                                 notes_xml({"note " + std::to_string(i)}));
        Deck deck(members);
        auto file = quillmoor::platform::file_io::open_for_reading(deck.path);
        auto package = office::ZipPackage::open(std::move(*file));
        EXPECT_TRUE(package) << package.error();
        // Taken after opening, so passes made by the opening are not counted.
        auto before = package->passes();
        auto result = office::presentation_text(*package, shown, stop);
        auto answer = result ? Json(*result) : Json(result.error());
        return std::pair{package->passes() - before, answer};
    };
    auto [few_passes, few] = passes_for(3, 2);
    auto [many_passes, many] = passes_for(4000, 2);
    EXPECT_EQ(few_passes, 2u);
    EXPECT_EQ(many_passes, 2u);
    EXPECT_EQ(many, few);
    ASSERT_EQ(many["slides"].size(), 2u);
    EXPECT_EQ(many["slides"][0]["notes"], "note 1");
    EXPECT_EQ(many["slides"][1]["notes"], "note 2");
    EXPECT_EQ(many["totalSlides"], 3);

    // The stop is requested before the reading starts, so the second half of the pair holds the
    // error text.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(passes_for(10, 2, stop.get_token()).second, "Cannot read presentation: the reading was cancelled");
}

} // namespace
