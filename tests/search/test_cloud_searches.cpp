// The cloud part of a content search over scripted adapters: the texts of
// each way one account's search can end, the time limit, and the events of
// a whole search with their order.

#include <chrono>
#include <memory>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "helpers/fake_search_provider.hpp"
#include "helpers/recording_emitter.hpp"
#include "search/cloud_search/cloud_searches.hpp"
#include "search/cloud_search/payloads.hpp"
#include "support/runtime.hpp"

namespace quillmoor::search::cloud_search {
namespace {

using models::source::CloudProvider;
using models::source::Source;
using provider::ContentSearchHit;
using Json = nlohmann::json;

// What one scripted account answers, after an optional pause.
struct Script {
    // Tests fill these fields with designated initialisers, which must follow the order of
    // declaration, so a new field belongs where the existing scripts still compile.
    std::string provider = "Dropbox";
    // Fails the building of the adapter, so no search starts; the error below comes from the
    // search of an adapter that was built.
    std::optional<std::string> build_error = std::nullopt;
    std::optional<CloudSearchError> error = std::nullopt;
    std::vector<ContentSearchHit> hits = {};
    std::chrono::milliseconds pause{0};
};

// Plays one script: first the pause, then the error if there is one, else the hits. An error
// therefore wins over hits in the same script.
class ScriptedAdapter final : public CloudSearchAdapter {
public:
    explicit ScriptedAdapter(Script script) : m_script(std::move(script)) {}
    asio::awaitable<CloudSearchResult<std::vector<ContentSearchHit>>> search(std::string query, std::string source_id,
                                                                             std::optional<std::vector<std::string>>,
                                                                             std::size_t max_results) override {
        if (m_script.pause.count() > 0) {
            // Waiting on a timer suspends the coroutine without blocking its thread, so the time
            // limit and the other accounts can go on meanwhile.
            asio::steady_timer timer(co_await asio::this_coro::executor, m_script.pause);
            co_await timer.async_wait(asio::use_awaitable);
        }
        if (m_script.error) co_return std::unexpected(*m_script.error);
        auto hits = m_script.hits;
        // Writes the arguments into the hits, where the tests can read that the source id and the
        // query arrived.
        for (auto& hit : hits) hit.source_id = source_id, hit.snippet = query;
        // The adapter does the cutting, so a shorter answer proves that it was given the maximum.
        if (hits.size() > max_results) hits.resize(max_results);
        co_return hits;
    }
    std::string provider_name() const override { return m_script.provider; }

private:
    Script m_script;
};

// The script is taken by value because a coroutine may run after its caller's objects are gone; a
// by-value parameter lives in the coroutine's own frame.
asio::awaitable<std::expected<std::unique_ptr<CloudSearchAdapter>, std::string>> build(Script script) {
    if (script.build_error) co_return std::unexpected(*script.build_error);
    co_return std::make_unique<ScriptedAdapter>(std::move(script));
}

// Scripts by source id.
CloudAdapterBuilder builder_of(std::map<std::int64_t, Script> scripts) {
    // Copies the script for each call, so the builder can be used more than once. A source id
    // without a script throws std::out_of_range.
    return [scripts = std::move(scripts)](Source source) { return build(scripts.at(source.id)); };
}

Source cloud_source(std::int64_t id, CloudProvider provider) {
    Source source;
    source.id = id;
    // Differs from the provider's name on purpose of the comparison: the expected texts say
    // "Dropbox" or "OneDrive", not "Drive 4".
    source.name = "Drive " + std::to_string(id);
    Source::Cloud cloud;
    cloud.provider = provider;
    cloud.account_id = "acct-" + std::to_string(id);
    source.kind = cloud;
    return source;
}

class CloudSearches : public ::testing::Test {
protected:
    CloudSearchOutcome one(Script script, std::chrono::milliseconds limit = CLOUD_SEARCH_LIMIT,
                           CloudProvider provider = CloudProvider::Dropbox) {
        // The source has id 4 and the maximum is 2. The builder is a local that stays alive until
        // block_on returns, and so through the whole search.
        auto builder = builder_of({{4, std::move(script)}});
        return support::block_on(
            runtime, search_one_cloud_source(builder, cloud_source(4, provider), "q", std::nullopt, 2, limit));
    }
    support::Runtime runtime{3, 1};
};

TEST_F(CloudSearches, OneAccountAnswersItsHitsOrTheTextTheUserReads) {
    // Three hits against the maximum of 2.
    auto found = one({.hits = {testing::make_hit("/a"), testing::make_hit("/b"), testing::make_hit("/c")}});
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 2u) << "the maximum reaches the adapter";
    EXPECT_EQ((*found)[0].source_id, "4");

    struct Case {
        const char* name;
        Script script;
        CloudProvider provider;
        // A failed build is replaced by the request to reconnect, with the provider's name and
        // without the cause. A rate limit drops the 5 it was given. The other two put their own
        // prefix before the adapter's message, which is why "API error" appears twice.
        std::string text;
    } cases[] = {
        {"no token",
         {.build_error = "Failed to get cloud credentials: item not found"},
         CloudProvider::OneDrive,
         "Authentication expired — reconnect your OneDrive account"},
        {"rate limited",
         {.error = CloudSearchError::rate_limited("Dropbox", 5)},
         CloudProvider::Dropbox,
         "Dropbox rate limited"},
        {"refused",
         {.error = CloudSearchError::auth_required("Token expired")},
         CloudProvider::Dropbox,
         "Authentication required: Token expired"},
        {"api",
         {.error = CloudSearchError::api("API error (500): down")},
         CloudProvider::Dropbox,
         "API error: API error (500): down"},
    };
    for (auto& c : cases) {
        auto outcome = one(c.script, CLOUD_SEARCH_LIMIT, c.provider);
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error(), c.text) << c.name;
    }
    // A timeout reported by an adapter keeps its detail, unlike the plain text of the limit in the
    // next test.
    EXPECT_EQ(CloudSearchError::timeout("slow").display(), "Search timed out: slow");
}

TEST_F(CloudSearches, AnAccountPastTheLimitIsAbandoned) {
    // The pause is fifty times the limit. Without the limit this script would end as a success
    // with no hits, so the error can come only from the limit.
    auto outcome = one({.pause = std::chrono::milliseconds(5'000)}, std::chrono::milliseconds(100));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Search timed out");
}

TEST_F(CloudSearches, EveryAccountReportsThenTheSearchCompletes) {
    auto emitter = std::make_shared<testing::RecordingEmitter>();
    CloudSearchRequest request;
    request.search_id = 41;
    request.query = "q";
    request.max_results = 5;
    // The first account answers last: events follow the answers, completion follows all.
    request.sources = {cloud_source(1, CloudProvider::Dropbox), cloud_source(2, CloudProvider::OneDrive),
                       cloud_source(3, CloudProvider::Dropbox)};
    // Account 1 pauses for 300 milliseconds and the other two answer at once. Account 2 names its
    // provider because a script says Dropbox by default. Account 3 fails before it has an adapter,
    // so its provider name has to come from the source.
    auto builder = builder_of({
        {1, {.hits = {testing::make_hit("/late.txt")}, .pause = std::chrono::milliseconds(300)}},
        {2, {.provider = "OneDrive", .error = CloudSearchError::rate_limited("OneDrive", std::nullopt)}},
        {3, {.build_error = "Failed to refresh token: invalid_grant"}},
    });
    support::block_on(runtime, run_cloud_searches(emitter, builder, request));

    auto events = emitter->events();
    // One event for each of the three accounts and one for completion.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back().name, "cloud-search-complete");
    EXPECT_EQ(events.back().payload.dump(), R"({"search_id":41})");
    std::map<std::string, std::string> reported;
    // Accounts 2 and 3 may report in either order, so the events are looked up by payload instead
    // of position. The last one, completion, is left out. A payload that never came gives an empty
    // name, which fails the comparison.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) reported[events[i].payload.dump()] = events[i].name;
    EXPECT_EQ(reported[R"({"search_id":41,"provider":"OneDrive","error":"OneDrive rate limited"})"],
              "cloud-search-error");
    EXPECT_EQ(reported[R"({"search_id":41,"provider":"Dropbox","error":"Authentication expired — reconnect your )"
                       R"(Dropbox account"})"],
              "cloud-search-error");
    // Comparing the dumped text also fixes the order of the keys and the explicit null for
    // remote_id.
    EXPECT_EQ(reported[R"({"search_id":41,"provider":"Dropbox","source_id":"1","results":[{"path":"/late.txt",)"
                       R"("source_id":"1","match_type":"Content","modified_at":0,"size":0,"snippet":"q",)"
                       R"("remote_id":null}]})"],
              "cloud-search-results");
    // Index 2 is the last place before completion. The two error payloads carry no source id.
    EXPECT_EQ(events[2].payload["source_id"], "1") << "the slow account reports last";
}

} // namespace
} // namespace quillmoor::search::cloud_search
