/*
 * Checks the statement that is built from a user's search, without running it. The typed text
 * becomes one quoted full-text phrase, each scope a file URI and each extension a lower-cased
 * suffix with a dot. These values are bound under names such as match, scope0 and ext0, and the
 * statement text refers to them as ~match and so on.
 */
#include "search/tracker/sparql_query.hpp"

#include <gtest/gtest.h>

using namespace quillmoor::search;
using tracker::build_search_query;

namespace {

provider::SearchOptions with(std::vector<std::string> scopes, std::optional<std::vector<std::string>> extensions,
                             std::size_t max = 50) {
    provider::SearchOptions options;
    options.scope_paths = std::move(scopes);
    options.extensions = std::move(extensions);
    options.max_results = max;
    return options;
}

} // namespace

// The text is trimmed, its quotes are doubled, and it is then wrapped in quotes with a * behind. A
// lone quote thus becomes four: one to open, two for the quote itself and one to close. Blank text
// gives no phrase.
TEST(SparqlQuery, TheQueryIsOnePhraseWhoseQuotesCannotEndIt) {
    struct Case {
        const char* query;
        std::optional<std::string> phrase;
    } cases[] = {
        {"annual rep", "\"annual rep\"*"},
        {"  padded\t", "\"padded\"*"},
        {"say \"hi\" OR x", "\"say \"\"hi\"\" OR x\"*"},
        {"\"", "\"\"\"\"*"},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tracker::fts_phrase(c.query), c.phrase) << c.query;
}

TEST(SparqlQuery, FolderPrefixesAreEscapedUrisEndingInASlash) {
    // The closing slash keeps /a b/c from also matching a sibling such as /a b/cd. Escaping
    // matters too, as a bare # would start a URI fragment.
    EXPECT_EQ(tracker::folder_uri_prefix("/a b/c"), "file:///a%20b/c/");
    EXPECT_EQ(tracker::folder_uri_prefix("/a/"), "file:///a/");
    EXPECT_EQ(tracker::folder_uri_prefix("/r#1%"), "file:///r%231%25/");
}

// Whatever the user typed, the statement text holds only fixed words and
// placeholders; the text, paths and extensions travel as bound values.
TEST(SparqlQuery, UserTextOnlyTravelsAsBoundValues) {
    const std::string hostile = "x' } ; DELETE { ?s ?p ?o } WHERE { ?s ?p ?o } #";
    auto sparql = build_search_query(hostile, with({"/home/u/it's"}, std::vector<std::string>{"p\"df", "TXT"}, 7));
    ASSERT_TRUE(sparql);
    EXPECT_EQ(sparql->text.find("DELETE"), std::string::npos);
    EXPECT_EQ(sparql->text.find("it's"), std::string::npos);
    EXPECT_EQ(sparql->text.find("p\"df"), std::string::npos);
    // The limit is the one option written into the text, and being a number it can't carry typed
    // text.
    EXPECT_NE(sparql->text.find("LIMIT 7"), std::string::npos);
    using Bindings = std::vector<std::pair<std::string, std::string>>;
    // Bindings come in a fixed order: the phrase, the scopes, then the extensions, each numbered
    // from 0.
    EXPECT_EQ(sparql->bindings, (Bindings{{"match", "\"" + hostile + "\"*"},
                                          {"scope0", "file:///home/u/it's/"},
                                          {"ext0", ".p\"df"},
                                          {"ext1", ".txt"}}));
}

TEST(SparqlQuery, WhatAStatementAsksFor) {
    struct Case {
        const char* name;
        std::string query;
        provider::SearchOptions options;
        std::vector<std::string> placeholders; // empty with `none`
        // True when there should be no statement at all: a scope alone does not make a search,
        // while a blank query with extensions does.
        bool none;
    } cases[] = {
        {"the query anywhere", "word", with({}, std::nullopt), {"match"}, false},
        {"two scopes", "word", with({"/a", "/b"}, std::nullopt), {"match", "scope0", "scope1"}, false},
        {"an empty extension list filters nothing", "word", with({}, std::vector<std::string>{}), {"match"}, false},
        {"a blank query with extensions",
         "  ",
         with({"/a"}, std::vector<std::string>{"pdf"}),
         {"scope0", "ext0"},
         false},
        {"a blank query alone asks for nothing", " ", with({"/a"}, std::nullopt), {}, true},
    };
    for (const auto& c : cases) {
        auto sparql = build_search_query(c.query, c.options);
        ASSERT_EQ(!sparql, c.none) << c.name;
        if (!sparql) continue;
        std::vector<std::string> names;
        for (const auto& [name, value] : sparql->bindings) names.push_back(name);
        EXPECT_EQ(names, c.placeholders) << c.name;
        // A name that is bound but not used in the text would mean that its filter has no effect.
        for (const auto& name : names) EXPECT_NE(sparql->text.find("~" + name), std::string::npos) << c.name;
    }
}
