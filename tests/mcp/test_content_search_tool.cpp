// The content mode of "search": local hits through the search orchestrator
// (attributed, merged, ordered and cut), cloud hits from each connected
// account's provider merged in, accounts whose search failed listed in
// "cloud_errors", and the local search's failures and time-out.

#include <algorithm>
#include <ctime>

#include <unistd.h>

#include <gtest/gtest.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/credentials/credentials.hpp"
#include "mcp_harness.hpp"
#include "seeded_catalogue.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using Json = support::json::Json;
using search::provider::MatchType;

namespace {

// Runs each test against a live server. The stub provider is preloaded with four hits,
// "/r/notes/b.txt" twice under different match types so that merging shows, and "/elsewhere/c.txt"
// outside the registered root so that a hit without a source shows. Modified times and sizes are
// chosen so that ordering by name, size and time gives three different lists.
class ContentSearchTool : public ::testing::Test {
protected:
    // The limit is a constructor argument because the server member takes it when it is built; a
    // derived fixture that wants a shorter one has to pass it here, as SetUp runs too late.
    explicit ContentSearchTool(std::chrono::milliseconds search_limit = search::orchestrator::LOCAL_SEARCH_LIMIT)
        : server(std::chrono::milliseconds(10'000), search_limit) {}

    void SetUp() override {
        server.exec(qmt::SEEDED_CATALOGUE_SQL);
        // The catalogue rows have to exist before the root "/r" is registered under source id "1",
        // and both are done before the server starts. Attribution in the answers rests on this
        // pair: paths under "/r" carry "1", others an empty source id.
        auto registering = server.orchestrator().register_source("1", "/r");
        ASSERT_TRUE(support::block_on(server.runtime(), std::move(registering)));
        ASSERT_TRUE(server.start());
        client = std::make_unique<qmt::LoopbackClient>(server.endpoint().port);
        client->initialize(server.endpoint().token);
        auto& hits = server.search_provider().hits;
        hits.push_back(qmt::make_hit("/r/notes/b.txt", MatchType::Content, 100, 50));
        hits.push_back(qmt::make_hit("/r/a.md", MatchType::Content, 300, 10));
        hits.push_back(qmt::make_hit("/r/notes/b.txt", MatchType::Filename, 100, 50));
        hits.push_back(qmt::make_hit("/elsewhere/c.txt", MatchType::Content, 200, 99));
    }

    // Forces the content mode and fills in the query "b" only when a case gives none. That query
    // also decides the cloud hits: it matches "b-report.txt" and not "other.txt" on the fake
    // drive.
    Json content(Json arguments) {
        arguments["mode"] = "content";
        if (!arguments.contains("query")) arguments["query"] = "b";
        return client->call_tool("search", arguments);
    }
    // Keeps only the order of the paths, which is what the ordering cases compare. The reply goes
    // through tool_json, so these cases expect a successful call.
    std::vector<std::string> paths(Json arguments) {
        std::vector<std::string> out;
        auto answer = qmt::tool_json(content(std::move(arguments)));
        for (const auto& hit : answer["hits"]) out.push_back(hit["path"]);
        return out;
    }

    // Declared before the client, so the client is destroyed first, while the server it talks to
    // still exists.
    qmt::McpHarness server;
    std::unique_ptr<qmt::LoopbackClient> client;
};

// The seeded Dropbox source (id 2) signed in to a loopback fake drive that
// holds "/Cloud/b-report.txt" and "/Cloud/other.txt"; signed out again at the end.
class ConnectedDropbox {
public:
    // The process id keeps test programs running at the same time off each other's stored
    // credential, and the counter does the same for several instances within one process.
    explicit ConnectedDropbox(qmt::McpHarness& server)
        : m_account("dbid:test-mcp-search-" + std::to_string(getpid()) + "-" + std::to_string(++s_accounts)) {
        m_fake.accept_tokens({"at-mcp"});
        m_fake.control("/_fake/drive", Json{{"entries", Json::parse(R"([
            {"path": "/Cloud", "folder": true},
            {"path": "/Cloud/b-report.txt", "size": 70, "id": "id:report", "modified": "2024-03-01T10:00:00Z"},
            {"path": "/Cloud/other.txt", "content": "nothing", "id": "id:other"}])")}});
        // The expiry is an hour ahead, so the token counts as current for the whole test. It is
        // the same "at-mcp" the fake drive was told to accept.
        EXPECT_TRUE(cloud::credentials::store_tokens(m_account, "at-mcp", "rt-mcp",
                                                     static_cast<std::int64_t>(std::time(nullptr)) + 3600));
        // Points the seeded row at the account just stored. Without this, source 2 keeps its
        // seeded state and is answered with "Authentication expired".
        server.exec("UPDATE sources SET account_id = '" + m_account + "' WHERE id = 2");
    }
    // The credential is stored outside the harness's database, so it has to be deleted here; the
    // changed row simply goes with the harness.
    ~ConnectedDropbox() { cloud::credentials::delete_credential(m_account); }

    qmt::CloudFake& fake() { return m_fake; }

private:
    static inline int s_accounts = 0;
    std::string m_account;
    qmt::CloudFake m_fake;
};

// A 300 ms limit lets a hanging local search run out quickly. The messages give whole seconds,
// which is why the tests below expect "after 0s".
class SlowContentSearch : public ContentSearchTool {
protected:
    SlowContentSearch() : ContentSearchTool(std::chrono::milliseconds(300)) {}
};

} // namespace

TEST_F(ContentSearchTool, AnswersLocalHitsAttributedAndAccountsThatCannotSearchAsIssues) {
    auto reply = content({{"extensions", {"txt", "md"}}});
    // The default of true makes a reply without "isError" fail too.
    EXPECT_EQ(reply.value("isError", true), false) << reply.dump();
    // Compared as raw text, so member order and explicit nulls are pinned as well as values. The
    // two "b.txt" hits have become one of type "Filename", and without "sort_by" the order is
    // newest first: 300, 200, 100.
    EXPECT_EQ(reply["content"][0]["text"].get<std::string>(),
              R"({"hits":[)"
              R"({"path":"/r/a.md","source_id":"1","match_type":"Content","modified_at":300,"size":10,)"
              R"("snippet":null,"remote_id":null},)"
              R"({"path":"/elsewhere/c.txt","source_id":"","match_type":"Content","modified_at":200,"size":99,)"
              R"("snippet":null,"remote_id":null},)"
              R"({"path":"/r/notes/b.txt","source_id":"1","match_type":"Filename","modified_at":100,"size":50,)"
              R"("snippet":null,"remote_id":null}],)"
              R"("cloud_errors":[{"provider":"Dropbox","source_id":2,"error":"Authentication expired — reconnect )"
              R"(your Dropbox account"}]})");
    // The roots of the local sources that are not disconnected, the query untrimmed, the extensions as given.
    auto asked = server.search_provider().last_options();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->scope_paths, (std::vector<std::string>{"/r"}));
    EXPECT_EQ(asked->extensions, (std::vector<std::string>{"txt", "md"}));
    // No "max_results" was given, so this is the default that reaches the provider.
    EXPECT_EQ(asked->max_results, 50u);
    EXPECT_EQ(server.search_provider().calls().back(), "search b");
}

TEST_F(ContentSearchTool, OrdersCutsAndSelectsSources) {
    struct Case {
        const char* name;
        Json arguments;
        std::vector<std::string> paths;
    };
    // Name order goes by file name, not path: by path "/elsewhere/c.txt" would come first. The cut
    // is made after ordering, so a maximum of 2 drops "b.txt", the oldest. Selecting source 1
    // still returns "/elsewhere/c.txt", because the selection picks the roots to search and does
    // not filter the hits that come back.
    const std::vector<Case> cases = {
        {"by name", {{"sort_by", "name"}}, {"/r/a.md", "/r/notes/b.txt", "/elsewhere/c.txt"}},
        {"largest first", {{"sort_by", "size"}}, {"/elsewhere/c.txt", "/r/notes/b.txt", "/r/a.md"}},
        {"newest first", {{"sort_by", "modified"}}, {"/r/a.md", "/elsewhere/c.txt", "/r/notes/b.txt"}},
        {"cut to the maximum", {{"max_results", 2}}, {"/r/a.md", "/elsewhere/c.txt"}},
        {"a zero maximum", {{"max_results", 0}}, {}},
        {"the local source by id", {{"source_ids", {1}}}, {"/r/a.md", "/elsewhere/c.txt", "/r/notes/b.txt"}},
        {"a network share only", {{"source_ids", {4}}}, {}},
        {"a disconnected source only", {{"source_ids", {3}}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(paths(c.arguments), c.paths) << c.name;
    // A request for 1000 is lowered to 200 before it reaches the provider, not refused.
    qmt::tool_json(content({{"max_results", 1000}}));
    EXPECT_EQ(server.search_provider().last_options()->max_results, 200u);
}

TEST_F(ContentSearchTool, SourcesWithoutLocalRootsRunNoLocalSearch) {
    // Counts only log entries that begin with "search ", so other calls the provider records don't
    // disturb the comparison.
    auto searches = [&] {
        auto calls = server.search_provider().calls();
        return std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("search "); });
    };
    auto before = searches();
    // Ids that give nothing to search produce an empty success, with no entry in "cloud_errors"
    // either.
    EXPECT_EQ(qmt::tool_json(content({{"source_ids", {4, 99}}})), Json::parse(R"({"hits":[],"cloud_errors":[]})"));
    auto cloud = qmt::tool_json(content({{"source_ids", {2}}}));
    EXPECT_EQ(cloud["hits"], Json::array());
    ASSERT_EQ(cloud["cloud_errors"].size(), 1u);
    EXPECT_EQ(cloud["cloud_errors"][0]["source_id"], 2);
    EXPECT_EQ(searches(), before);
}

// A local index that gave no answer is never an empty success: with nothing
// else searched it is a tool error naming every failure.
TEST_F(ContentSearchTool, ALocalFailureWithNothingElseSearchedIsAToolError) {
    struct Case {
        const char* name;
        search::provider::SearchError error;
        Json arguments;
        std::string message;
    };
    // Appended only where no "source_ids" are given: the default selection includes the Dropbox
    // source, whose failure is then joined to the local one with "; ". The case limited to source
    // 1 must not mention it.
    const std::string dropbox = "; Dropbox source 2: Authentication expired — reconnect your Dropbox account";
    const std::vector<Case> cases = {
        {"index unavailable", search::provider::SearchError::unavailable("Tracker is not running"), Json::object(),
         "Content search failed: Search backend unavailable: Tracker is not running" + dropbox},
        {"index failed, local source only",
         search::provider::SearchError::failed("bad index"),
         {{"source_ids", {1}}},
         "Content search failed: Search failed: bad index"},
    };
    for (const auto& c : cases) {
        server.search_provider().search_error = c.error;
        EXPECT_EQ(qmt::tool_error_text(content(c.arguments)), c.message) << c.name;
    }
}

TEST_F(SlowContentSearch, ALocalTimeOutWithNothingElseSearchedIsAToolError) {
    // With only source 1 selected there is no cloud answer to fall back on, so the time-out
    // becomes the whole result.
    server.search_provider().hang = true;
    EXPECT_EQ(qmt::tool_error_text(content({{"source_ids", {1}}})), "Content search failed: Search timed out after 0s");
    EXPECT_TRUE(server.search_provider().wait_released()) << "the abandoned search is cancelled";
}

// When a cloud account answered, its hits come back with the local failure
// named beside "cloud_errors".
TEST_F(SlowContentSearch, ALocalTimeOutBesideACloudAnswerIsNamedInTheAnswer) {
    // One cloud answer is enough to turn the same time-out from a tool error into a success
    // carrying "local_error".
    ConnectedDropbox dropbox(server);
    server.search_provider().hang = true;
    auto answer = qmt::tool_json(content(Json::object()));
    ASSERT_EQ(answer["hits"].size(), 1u) << answer.dump();
    EXPECT_EQ(answer["hits"][0]["path"], "/Cloud/b-report.txt");
    EXPECT_EQ(answer["cloud_errors"], Json::array());
    EXPECT_EQ(answer["local_error"], "local files were not searched: Search timed out after 0s");
    EXPECT_TRUE(server.search_provider().wait_released());

    // The hang is lifted so that the second answer comes from the provider's own failure and not
    // from the time limit again.
    server.search_provider().hang = false;
    server.search_provider().search_error = search::provider::SearchError::unavailable("Tracker is not running");
    EXPECT_EQ(qmt::tool_json(content(Json::object()))["local_error"],
              "local files were not searched: Search backend unavailable: Tracker is not running");
}

// The seeded Dropbox source connected to the loopback fake: its hits join
// the local ones in one order, and nothing is listed as failed.
TEST_F(ContentSearchTool, MergesAConnectedAccountsHits) {
    ConnectedDropbox dropbox(server);
    auto answer = qmt::tool_json(content({{"sort_by", "size"}}));
    // Only the cloud source: no local search, and the maximum reaches the provider.
    auto before = server.search_provider().calls().size();
    auto cloud_only = qmt::tool_json(content({{"source_ids", {2}}, {"max_results", 1}}));

    EXPECT_EQ(answer["cloud_errors"], Json::array());
    EXPECT_FALSE(answer.contains("local_error"));
    std::vector<std::string> paths;
    for (const auto& hit : answer["hits"]) paths.push_back(hit["path"]);
    // Largest first across both origins: 99, 70, 50, 10.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/elsewhere/c.txt", "/Cloud/b-report.txt", "/r/notes/b.txt", "/r/a.md"}));
    // The provider's "2024-03-01T10:00:00Z" arrives as Unix seconds: 1709251200 for midnight plus
    // 36000 for ten hours. The numeric row id 2 is written as the string "2", as for local hits.
    EXPECT_EQ(answer["hits"][1], Json::parse(R"({"path":"/Cloud/b-report.txt","source_id":"2","match_type":"Filename",
        "modified_at":1709287200,"size":70,"snippet":null,"remote_id":"id:report"})"));
    EXPECT_EQ(cloud_only["hits"].size(), 1u);
    EXPECT_EQ(server.search_provider().calls().size(), before);
    auto asked = dropbox.fake().requests_to("/2/files/search_v2");
    // One request for each of the two calls, in order: the first carries the default maximum of
    // 50, the second the 1 it was given.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(Json::parse(asked[0]["body"].get<std::string>())["options"]["max_results"], 50);
    EXPECT_EQ(Json::parse(asked[1]["body"].get<std::string>())["options"]["max_results"], 1);
}
