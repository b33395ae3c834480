/*
 * Drives the three filtered-read commands, for a page of files, a total and totals per source,
 * through a catalogue fixture and compares their JSON answers. Each test builds its own catalogue.
 * Calls that should succeed go through ok(), which checks and unwraps the answer, and paths() then
 * reduces a page to its paths so that a comparison covers order as well as content. Calls that
 * should fail use the catalogue directly, because the error text is what they examine.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "helpers/listing_fixture.hpp"
#include "support/log.hpp"

using namespace quillmoor;
using support::json::Json;

namespace {

class FilteredCommands : public ::testing::Test {
protected:
    quillmoor::testing::ListingCatalogue catalogue;

    // The message, with its out.error(), is evaluated only when the check fails. A failed call
    // gives back a null value, which paths() turns into an empty list, so an expectation of no
    // rows still relies on this check to notice the failure.
    nlohmann::ordered_json ok(std::string_view command, const char* args) {
        auto out = catalogue.call(command, Json::parse(args));
        EXPECT_TRUE(out) << command << " " << args << ": " << out.error();
        return out ? *out : nlohmann::ordered_json();
    }
};

std::vector<std::string> paths(const nlohmann::ordered_json& files) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file["path"].get<std::string>());
    return out;
}

} // namespace

TEST_F(FilteredCommands, ListAPageOfMatchesAcrossConnectedSources) {
    // The upper-case "PDF" finds the .pdf files. The expected order d.md, x.pdf, y.pdf follows
    // file names: by path, sub/y.pdf would come before x.pdf.
    EXPECT_EQ(paths(ok("get_filtered_files", R"({"filters":{"typeFilters":["PDF","md"]},"limit":10,"offset":0})")),
              (std::vector<std::string>{"/r/Docs/sub/deep/d.md", "/r/Docs/x.pdf", "/r/Docs/sub/y.pdf"}));
    // Path prefixes select a folder's subtree exactly.
    EXPECT_EQ(paths(ok("get_filtered_files", R"({"filters":{"pathPrefixes":["/r/docs"]},"limit":10,"offset":0})")),
              std::vector<std::string>{"/r/docs/z.txt"});
    // Offset 1 skips the largest txt file, and limit 2 takes the next two by falling size.
    EXPECT_EQ(paths(ok("get_filtered_files",
                       R"({"filters":{"typeFilters":["txt"]},"limit":2,"offset":1,"sortBy":"size","sortDir":"desc"})")),
              (std::vector<std::string>{"/r/a.txt", "/r/back\\slash/s.txt"}));
    // Comparing the dumped text tells an empty array from null, both for a limit of 0 and for an
    // offset past the last match.
    EXPECT_EQ(ok("get_filtered_files", R"({"filters":{"typeFilters":["txt"]},"limit":0,"offset":0})").dump(), "[]");
    EXPECT_EQ(ok("get_filtered_files", R"({"filters":{"typeFilters":["txt"]},"limit":5,"offset":99})").dump(), "[]");
    // The disconnected source's file.txt never matches.
    EXPECT_EQ(paths(ok("get_filtered_files", R"({"filters":{"searchText":"file"},"limit":5,"offset":0})")),
              std::vector<std::string>{});
    EXPECT_FALSE(catalogue.call("get_filtered_files", Json::parse(R"({"filters":{},"limit":5})")));
    EXPECT_FALSE(catalogue.call("get_filtered_files", Json::parse(R"({"limit":5,"offset":0})")));
}

TEST_F(FilteredCommands, CountsAgreeWithCountsBySource) {
    // The total must equal the sum over the sources: 7+1+1 is 9, and showHidden adds one file in
    // source 1 to make 10. Sources without a match are left out, so no match at all gives an empty
    // object.
    struct Case {
        const char* args;
        std::uint64_t count;
        const char* by_source;
    } cases[] = {
        {R"({"filters":{"typeFilters":["txt"]}})", 9, R"({"1":7,"2":1,"3":1})"},
        {R"({"filters":{"typeFilters":["txt"]},"showHidden":true})", 10, R"({"1":8,"2":1,"3":1})"},
        {R"({"filters":{"sourceIds":[2]}})", 3, R"({"2":3})"},
        {R"({"filters":{"typeFilters":["none-such"]}})", 0, "{}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ok("get_filtered_file_count", c.args), c.count) << c.args;
        EXPECT_EQ(ok("get_filtered_counts_by_source", c.args).dump(), c.by_source) << c.args;
    }
}

TEST_F(FilteredCommands, AQueryThatDoesNotParseFailsAndIsLoggedByEachCommand) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto logger = support::log::get("quillmoor_lib::commands::scope");
    // The sink joins the shared logger of that name, so lines the commands write there reach it.
    // It is taken off again by position, so nothing else may be added to the logger in between.
    logger->sinks().push_back(sink);
    // After JSON unescaping the search text is a quote followed by the word open, with no closing
    // quote.
    const char* args = R"({"filters":{"searchText":"\"open"},"limit":5,"offset":0})";
    for (const char* command : {"get_filtered_files", "get_filtered_file_count", "get_filtered_counts_by_source"}) {
        auto out = catalogue.call(command, Json::parse(args));
        ASSERT_FALSE(out) << command;
        EXPECT_EQ(out.error(), "INVALID_QUERY:Unterminated quote");
    }
    logger->sinks().pop_back();
    auto lines = sink->last_formatted();
    // One line per command, in call order. The fatal check also guards the indexing below.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("get_filtered_files query build failed: INVALID_QUERY:Unterminated quote"),
              std::string::npos);
    EXPECT_NE(lines[1].find("get_filtered_file_count query build failed:"), std::string::npos);
    EXPECT_NE(lines[2].find("get_filtered_counts_by_source query build failed:"), std::string::npos);
}

// The query language's limits hold for the filter bar's reads as for any
// caller: a refused query, never a database error or a match of every name.
TEST_F(FilteredCommands, QueriesOverTheLanguagesLimitsAreRefusedByEachCommand) {
    // The explicit length 8 keeps the NUL inside the string, which a plain literal would end at. A
    // word of 1,001 characters is one over the word limit, while 49,999 breaks both limits and
    // must be reported as a query that is too long.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("nul\0byte", 8), "INVALID_QUERY:Query contains a control character"},
        {std::string(1, '\0'), "INVALID_QUERY:Query contains a control character"},
        {std::string(1'001, 'w'), "INVALID_QUERY:Word too long (at most 1000 characters)"},
        {std::string(49'999, 'w'), "INVALID_QUERY:Query too long (at most 10000 characters)"},
    };
    for (const auto& [query, message] : cases)
        for (const char* command : {"get_filtered_files", "get_filtered_file_count", "get_filtered_counts_by_source"}) {
            Json args{{"filters", {{"searchText", query}}}, {"limit", 5}, {"offset", 0}};
            auto out = catalogue.call(command, args);
            ASSERT_FALSE(out) << command << " " << message;
            EXPECT_EQ(out.error(), message) << command;
        }
}
