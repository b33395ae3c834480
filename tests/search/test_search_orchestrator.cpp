/*
 * Drives the orchestrator with a fake provider whose hits and errors the tests set, so the
 * expected lists show what the orchestrator itself does to them. Registered roots give hits their
 * source ids, hits with the same path are merged, and the list is sorted and then cut to
 * max_results. Tests register roots first, set the hits, search, and wait for each call with
 * block_on on the fixture's runtime. The fake also logs its calls, which shows what was passed on
 * to it.
 */
#include "search/orchestrator/search_orchestrator.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/fake_search_provider.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using quillmoor::testing::make_hit;
using search::orchestrator::SearchOrchestrator;
using search::provider::ContentSearchHit;
using search::provider::MatchType;
using search::provider::SearchError;
using search::provider::SearchOptions;
using search::provider::SortOrder;

namespace {

class Orchestrator : public ::testing::Test {
protected:
    support::Runtime runtime{2, 1};
    std::shared_ptr<quillmoor::testing::FakeSearchProvider> provider =
        std::make_shared<quillmoor::testing::FakeSearchProvider>();

    // Returns void because GoogleTest's ASSERT macros need that. They leave only this function, so
    // after a failed registration the test is marked as failed but its body goes on.
    void register_roots(SearchOrchestrator& orchestrator,
                        const std::vector<std::pair<std::string, std::string>>& roots) {
        for (const auto& [id, root] : roots) {
            auto registering = orchestrator.register_source(id, root);
            ASSERT_TRUE(support::block_on(runtime, std::move(registering)));
        }
    }

    search::provider::SearchResult<std::vector<ContentSearchHit>> search(const SearchOrchestrator& orchestrator,
                                                                         SearchOptions options) {
        // The query text plays no part in these tests; the call log shows it as "search q".
        auto searching = orchestrator.search_content("q", std::move(options));
        return support::block_on(runtime, std::move(searching));
    }
};

// The default limit of 50 is above the number of hits in any test here, so only a test that passes
// its own max sees a cut.
SearchOptions options(SortOrder order, std::size_t max = 50) {
    SearchOptions o;
    o.sort_order = order;
    o.max_results = max;
    return o;
}

// "path source_id match" per hit, to compare whole lists at a glance.
std::vector<std::string> summary(const std::vector<ContentSearchHit>& hits) {
    // Time and size are left out, so a test that depends on them has to read the fields itself.
    std::vector<std::string> lines;
    for (const auto& hit : hits)
        lines.push_back(hit.path + " [" + hit.source_id + "] " +
                        (hit.match_type == MatchType::Filename ? "Filename" : "Content"));
    return lines;
}

} // namespace

TEST_F(Orchestrator, AttributesMergesSortsAndCutsTheProvidersHits) {
    // Lies under root /a/b of source 1 in its case, so a lookup that overwrote existing ids would
    // turn 99 into 1.
    ContentSearchHit carried = make_hit("/a/b/kept.txt");
    carried.source_id = "99";
    struct Case {
        const char* name;
        // The order of registration does not decide which root wins: /a comes last in the second
        // case, yet /a/b/y goes to source 1, whose root /a/b is the longer match.
        std::vector<std::pair<std::string, std::string>> roots;
        // Given in the order the provider would answer. The three hits for /d/x have others
        // between them, so merging only neighbours would leave duplicates behind.
        std::vector<ContentSearchHit> hits;
        // The limit applies after sorting. With times 1, 3, 2 and a limit of 2, sorting gives 3,
        // 2, 1 and keeps 3 and 2; cutting first would have kept 1 and 3.
        SearchOptions options;
        // Order counts here. By name, /a/b sorts as "b" and so comes before /a/bc/x, whose name is
        // "x", whatever their folders are.
        std::vector<std::string> expected;
    } cases[] = {
        {"an empty registry attributes nothing",
         {},
         {make_hit("/a/b/x")},
         options(SortOrder::Name),
         {"/a/b/x [] Content"}},
        {"the longest root wins, and a root is only a folder boundary",
         {{"1", "/a/b"}, {"2", "/a/bc"}, {"3", "/a"}},
         {make_hit("/a/bc/x"), make_hit("/a/b/y"), make_hit("/a/z"), make_hit("/a/b")},
         options(SortOrder::Name),
         {"/a/b [1] Content", "/a/bc/x [2] Content", "/a/b/y [1] Content", "/a/z [3] Content"}},
        {"a hit under /a/bc never goes to the source of /a/b",
         {{"1", "/a/b"}},
         {make_hit("/a/bc/x"), make_hit("/a/b/x")},
         options(SortOrder::Name),
         {"/a/b/x [1] Content", "/a/bc/x [] Content"}},
        {"a root written with a trailing slash",
         {{"1", "/a/b/"}},
         {make_hit("/a/b/x")},
         options(SortOrder::Name),
         {"/a/b/x [1] Content"}},
        {"a hit that carries a source id keeps it",
         {{"1", "/a/b"}},
         {carried},
         options(SortOrder::Name),
         {"/a/b/kept.txt [99] Content"}},
        {"duplicates far apart become one, Filename when any was",
         {},
         {make_hit("/d/x", MatchType::Content, 5), make_hit("/d/y"), make_hit("/d/x", MatchType::Filename, 9),
          make_hit("/d/z"), make_hit("/d/x", MatchType::Content, 7)},
         options(SortOrder::Name),
         {"/d/x [] Filename", "/d/y [] Content", "/d/z [] Content"}},
        {"newest first; equal times in path order; negative after zero",
         {},
         {make_hit("/t/old", MatchType::Content, -5), make_hit("/t/b", MatchType::Content, 10),
          make_hit("/t/zero", MatchType::Content, 0), make_hit("/t/a", MatchType::Content, 10)},
         options(SortOrder::DateModified),
         {"/t/a [] Content", "/t/b [] Content", "/t/zero [] Content", "/t/old [] Content"}},
        {"names compare lower-cased; a prefix and the root's empty name come first",
         {},
         {make_hit("/n/C.txt"), make_hit("/m/b.txt"), make_hit("/n/b.txt.bak"), make_hit("/")},
         options(SortOrder::Name),
         {"/ [] Content", "/m/b.txt [] Content", "/n/b.txt.bak [] Content", "/n/C.txt [] Content"}},
        {"largest first",
         {},
         {make_hit("/s/small", MatchType::Content, 0, 1), make_hit("/s/big", MatchType::Content, 0, 1ULL << 40),
          make_hit("/s/mid", MatchType::Content, 0, 500)},
         options(SortOrder::Size),
         {"/s/big [] Content", "/s/mid [] Content", "/s/small [] Content"}},
        {"cut after ordering",
         {},
         {make_hit("/c/1", MatchType::Content, 1), make_hit("/c/3", MatchType::Content, 3),
          make_hit("/c/2", MatchType::Content, 2)},
         options(SortOrder::DateModified, 2),
         {"/c/3 [] Content", "/c/2 [] Content"}},
        {"max 0 answers nothing", {}, {make_hit("/c/1")}, options(SortOrder::Name, 0), {}},
    };
    for (const auto& c : cases) {
        // A new orchestrator for each case keeps the roots of one case from attributing the hits
        // of the next. The provider is shared, so its hits are replaced each time.
        SearchOrchestrator orchestrator(provider);
        register_roots(orchestrator, c.roots);
        provider->hits = c.hits;
        auto found = search(orchestrator, c.options);
        ASSERT_TRUE(found) << c.name << ": " << found.error().display();
        EXPECT_EQ(summary(*found), c.expected) << c.name;
    }
}

TEST_F(Orchestrator, AMergedDuplicateKeepsTheFirstOccurrencesFields) {
    SearchOrchestrator orchestrator(provider);
    // The second hit is newer, larger and a Filename match. Only its match type may reach the
    // merged hit; time 5 and size 50 stay from the first.
    provider->hits = {make_hit("/d/x", MatchType::Content, 5, 50), make_hit("/d/x", MatchType::Filename, 9, 90)};
    auto found = search(orchestrator, options(SortOrder::Name));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().modified_at, 5);
    EXPECT_EQ(found->front().size, 50u);
    EXPECT_EQ(found->front().match_type, MatchType::Filename);
}

TEST_F(Orchestrator, RegisteringAgainReplacesTheRootAndRemovingForgetsIt) {
    SearchOrchestrator orchestrator(provider);
    // The second root for id 1 replaces /old, so /old/x ends up without a source. The id "word"
    // shows that ids need not be numbers.
    register_roots(orchestrator, {{"1", "/old"}, {"1", "/new"}, {"word", "/w"}});
    provider->hits = {make_hit("/old/x"), make_hit("/new/x"), make_hit("/w/x")};
    auto found = search(orchestrator, options(SortOrder::Name));
    ASSERT_TRUE(found);
    EXPECT_EQ(summary(*found),
              (std::vector<std::string>{"/new/x [1] Content", "/old/x [] Content", "/w/x [word] Content"}));

    auto removing = orchestrator.remove_source("1");
    ASSERT_TRUE(support::block_on(runtime, std::move(removing)));
    // An unknown id is no error, and the call still reaches the provider, as "remove 404" in the
    // log shows.
    auto never_registered = orchestrator.remove_source("404");
    ASSERT_TRUE(support::block_on(runtime, std::move(never_registered)));
    found = search(orchestrator, options(SortOrder::Name));
    ASSERT_TRUE(found);
    // All three names are "x", so the path decides the order and /new/x comes first. It has lost
    // its source because id 1 is gone.
    EXPECT_EQ(found->at(0).source_id, "");
    EXPECT_EQ(provider->calls(), (std::vector<std::string>{"register 1 /old", "register 1 /new", "register word /w",
                                                           "search q", "remove 1", "remove 404", "search q"}));
}

TEST_F(Orchestrator, ProviderFailuresAreReturnedAndTheRegistryChangeStays) {
    SearchOrchestrator orchestrator(provider);
    // The provider refuses the folder, yet the root stays registered with the orchestrator, so the
    // search below still attributes /r/x to source 1.
    provider->register_error = SearchError::failed("disk full");
    auto registering = orchestrator.register_source("1", "/r");
    auto registered = support::block_on(runtime, std::move(registering));
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().display(), "Search failed: disk full");

    provider->hits = {make_hit("/r/x")};
    auto found = search(orchestrator, options(SortOrder::Name));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->at(0).source_id, "1");

    // The hits are still set, so this shows that an error from the provider wins over them and
    // keeps its own kind and text.
    provider->search_error = SearchError::unavailable("no index");
    found = search(orchestrator, options(SortOrder::Name));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().display(), "Search backend unavailable: no index");
}

TEST_F(Orchestrator, ASearchPastTheLimitTimesOutAndIsCancelled) {
    // The limit is passed in to keep the test short, and the "1s" in the message below comes from
    // it.
    SearchOrchestrator orchestrator(provider, std::chrono::seconds(1));
    provider->hang = true;
    auto found = search(orchestrator, options(SortOrder::Name));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), SearchError::Kind::Timeout);
    EXPECT_EQ(found.error().display(), "Search timed out after 1s");
    // Returning Timeout to the caller is not enough: the hanging search must also be told to stop,
    // or it would go on after nobody waits for it.
    EXPECT_TRUE(provider->wait_released()) << "the abandoned search was left running";
}
