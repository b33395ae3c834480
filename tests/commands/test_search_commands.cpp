/*
 * Drives the search commands through a command registry, with a scripted provider behind the
 * orchestrator and a recording emitter for events. A content search gives its local hits in the
 * answer itself, while hits from connected cloud accounts follow as events tied to that answer by
 * search_id. The fixture shares the provider, state and emitter with the code under test, so a
 * test first scripts hits, errors or a hang, then calls commands, then reads back what was
 * recorded. The cloud test also stores a credential outside the fixture and deletes it itself.
 */
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/credentials/credentials.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/write.hpp"

#include "commands/command_registry.hpp"
#include "commands/search.hpp"
#include "helpers/catalogue.hpp"
#include "helpers/fake_search_provider.hpp"
#include "helpers/recording_emitter.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using quillmoor::testing::make_hit;
using search::provider::MatchType;
using search::provider::SearchError;
using support::json::Json;

namespace {

// Members are built in the order declared, and the registry is constructed from runtime and state,
// so those two must stay above it.
class SearchCommands : public ::testing::Test {
protected:
    support::Runtime runtime{2, 1};
    // Shared with the orchestrator, so hits, errors and status that a test changes midway apply to
    // the next command.
    std::shared_ptr<quillmoor::testing::FakeSearchProvider> provider =
        std::make_shared<quillmoor::testing::FakeSearchProvider>();
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    CommandRegistry registry{runtime, state};
    quillmoor::testing::TempCatalogue catalogue;
    std::shared_ptr<quillmoor::testing::RecordingEmitter> emitter =
        std::make_shared<quillmoor::testing::RecordingEmitter>();

    // The registry already holds the same state pointer, so services added here reach its commands
    // although it was built first.
    void SetUp() override {
        state->manage(std::make_shared<persistence::store::Database>(catalogue.db()));
        // The explicit type files the emitter under its interface; left to deduction it would be
        // filed as a RecordingEmitter.
        state->manage<events::EventEmitter>(emitter);
        use_orchestrator(search::orchestrator::LOCAL_SEARCH_LIMIT);
        commands::register_search_commands(registry);
    }

    // Wraps the same provider each time, so its script and recorded calls carry over when a test
    // calls this again for another limit.
    void use_orchestrator(std::chrono::milliseconds limit) {
        state->manage(std::make_shared<search::orchestrator::SearchOrchestrator>(provider, limit));
    }

    // The answer as JSON, or "error: <message>".
    Json call(std::string_view name, Json args) {
        // Folding failures into a JSON string lets one EXPECT_EQ cover both outcomes; tests that
        // index the answer check is_object() first. The conversion to Json also loses the
        // command's key order, so a test of that order has to use invoke_and_wait directly.
        auto out = invoke_and_wait(registry, name, std::move(args));
        return out ? Json(*out) : Json("error: " + out.error());
    }

    Json content_search(Json args) { return call("content_search", std::move(args)); }
};

} // namespace

TEST_F(SearchCommands, ContentSearchAnswersTheLocalHitsInItsShape) {
    ASSERT_EQ(call("register_search_source", {{"sourceId", "5"}, {"rootPath", "/src"}}), Json(nullptr));
    // The modification times 1, 9 and 5 are out of order on purpose: the answer must come newest
    // first, as 9, 5, 1. The hit under /elsewhere lies outside the registered root /src, so its
    // source_id is the empty string instead of "5".
    provider->hits = {make_hit("/src/old.txt", MatchType::Content, 1, 3),
                      make_hit("/src/new.txt", MatchType::Filename, 9, 4),
                      make_hit("/elsewhere/x", MatchType::Content, 5, 1)};
    // The scope is only handed on to the provider. The fake returns its hits whatever the scope,
    // which is why /elsewhere/x still shows up in the answer.
    auto out = invoke_and_wait(registry, "content_search", {{"query", "new"}, {"scopePaths", {"/src"}}});
    ASSERT_TRUE(out) << out.error();
    std::vector<std::string> keys;
    for (const auto& [key, value] : out->items()) keys.push_back(key);
    // The answer keeps insertion order, so this pins the order in which the keys are written as
    // well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"results", "search_id", "cloud_providers", "local_timed_out"}));
    // Each hit keeps its own key order too (the comparison below does not see order).
    EXPECT_EQ((*out)["results"][0].dump(),
              R"({"path":"/src/new.txt","source_id":"5","match_type":"Filename","modified_at":9,"size":4,)"
              R"("snippet":null,"remote_id":null})");
    Json answer = *out;
    EXPECT_EQ(answer["results"], Json::parse(R"([
        {"path":"/src/new.txt","source_id":"5","match_type":"Filename","modified_at":9,"size":4,"snippet":null,"remote_id":null},
        {"path":"/elsewhere/x","source_id":"","match_type":"Content","modified_at":5,"size":1,"snippet":null,"remote_id":null},
        {"path":"/src/old.txt","source_id":"5","match_type":"Content","modified_at":1,"size":3,"snippet":null,"remote_id":null}
    ])"));
    EXPECT_EQ(answer["cloud_providers"], Json::array());
    EXPECT_EQ(answer["local_timed_out"], false);

    // The request left out maxResults, sortOrder and extensions, so apart from the scope these are
    // the command's defaults.
    auto options = provider->last_options();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->scope_paths, std::vector<std::string>{"/src"});
    EXPECT_EQ(options->max_results, 50u);
    EXPECT_EQ(options->sort_order, search::provider::SortOrder::DateModified);
    EXPECT_FALSE(options->extensions);
}

TEST_F(SearchCommands, ContentSearchPassesItsOptionsAndRunsLocallyUnlessOnlySourcesAreNamed) {
    // Listed in reverse name order, so that with maxResults 1 the expected a.txt shows that
    // sorting comes before the cut; cutting first would leave b.txt.
    provider->hits = {make_hit("/a/b.txt"), make_hit("/a/a.txt")};
    // The empty sourceIds list does not switch the local search off here, because scope paths are
    // given.
    auto named = content_search({{"query", "x"},
                                 {"scopePaths", {"/a", "/b"}},
                                 {"extensions", {"txt"}},
                                 {"maxResults", 1},
                                 {"sortOrder", "Name"},
                                 {"sourceIds", Json::array()}});
    ASSERT_TRUE(named.is_object()) << named.dump();
    EXPECT_EQ(named["results"].size(), 1u);
    EXPECT_EQ(named["results"][0]["path"], "/a/a.txt");
    auto options = provider->last_options();
    EXPECT_EQ(options->extensions, std::vector<std::string>{"txt"});
    EXPECT_EQ(options->max_results, 1u);

    // No scope but a named source means a cloud-only search: the local part is skipped and counts
    // neither as failed nor as timed out.
    auto cloud_only = content_search({{"query", "x"}, {"scopePaths", Json::array()}, {"sourceIds", {3}}});
    EXPECT_EQ(cloud_only["results"], Json::array());
    EXPECT_EQ(cloud_only["local_timed_out"], false);
    // With sourceIds left out altogether, the same empty scope means the whole local index.
    auto whole_index = content_search({{"query", "x"}, {"scopePaths", Json::array()}});
    EXPECT_EQ(whole_index["results"].size(), 2u);
    // Three requests but two provider calls: the cloud-only one never reached the provider.
    EXPECT_EQ(provider->calls(), (std::vector<std::string>{"search x", "search x"}));
}

TEST_F(SearchCommands, SearchIdsCountTheSearchesThatGotPastTheLocalPart) {
    auto first = content_search({{"query", "x"}, {"scopePaths", Json::array()}});
    // The error stays set until the reset below, so it affects just the one search in between.
    provider->search_error = SearchError::failed("broken index");
    EXPECT_EQ(content_search({{"query", "x"}, {"scopePaths", Json::array()}}),
              Json("error: Search failed: broken index"));
    provider->search_error.reset();
    auto second = content_search({{"query", "x"}, {"scopePaths", Json::array()}});
    // A failed call yields a string, which cannot be indexed by key, so both answers are checked
    // before search_id is read.
    ASSERT_TRUE(first.is_object() && second.is_object());
    EXPECT_GE(first["search_id"].get<std::uint64_t>(), 1u);
    // Exactly one more, although a failed search ran in between: that search used up no id. If the
    // first was 1, the second is 2.
    EXPECT_EQ(second["search_id"].get<std::uint64_t>(), first["search_id"].get<std::uint64_t>() + 1);
}

TEST_F(SearchCommands, ALocalTimeOutIsAnEmptyAnswerNotAFailure) {
    // Replaces the limit from SetUp, so the hanging provider is given up on after 300 ms.
    use_orchestrator(std::chrono::milliseconds(300));
    provider->hang = true;
    auto answer = content_search({{"query", "x"}, {"scopePaths", {"/a"}}});
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    EXPECT_EQ(answer["results"], Json::array());
    // This flag is what tells a caller that the empty list comes from a time-out and not from a
    // search without matches.
    EXPECT_EQ(answer["local_timed_out"], true);
    EXPECT_TRUE(provider->wait_released());
}

TEST_F(SearchCommands, ArgumentsAreCheckedBeforeAnythingRuns) {
    // The cases cover missing fields and wrong values. Sort orders are case-sensitive ("name" is
    // refused, "Name" is accepted above), maxResults cannot be negative, and sourceIds takes whole
    // numbers. The source commands differ in that they want sourceId as a string, so the number 5
    // is refused.
    struct Case {
        const char* command;
        Json args;
    } cases[] = {
        {"content_search", {{"scopePaths", Json::array()}}},
        {"content_search", {{"query", "x"}}},
        {"content_search", {{"query", "x"}, {"scopePaths", Json::array()}, {"sortOrder", "name"}}},
        {"content_search", {{"query", "x"}, {"scopePaths", Json::array()}, {"maxResults", -1}}},
        {"content_search", {{"query", "x"}, {"scopePaths", Json::array()}, {"sourceIds", {1.5}}}},
        {"register_search_source", {{"sourceId", 5}, {"rootPath", "/a"}}},
        {"register_search_source", {{"sourceId", "5"}}},
        {"remove_search_source", Json::object()},
    };
    for (const auto& c : cases) {
        auto answer = call(c.command, c.args);
        // The string check must come first, since get<std::string>() throws on another JSON type.
        ASSERT_TRUE(answer.is_string()) << c.command << " " << c.args.dump() << " -> " << answer.dump();
        EXPECT_TRUE(answer.get<std::string>().starts_with("error: ")) << c.args.dump();
    }
    // Checked once after the loop: had one of the cases got through to a search, its call would be
    // recorded here.
    EXPECT_TRUE(provider->calls().empty());
}

TEST_F(SearchCommands, SourceCommandsAndHealthAnswerNullOrTheProvidersText) {
    EXPECT_EQ(call("register_search_source", {{"sourceId", "notes"}, {"rootPath", "/n"}}), Json(nullptr));
    // Removing an id that was never registered succeeds, so callers need not know whether it
    // exists.
    EXPECT_EQ(call("remove_search_source", {{"sourceId", "never"}}), Json(nullptr));
    provider->remove_error = SearchError::unavailable("gone");
    // The prefix comes from the kind of error: unavailable() gives this one, while failed() gives
    // "Search failed: ".
    EXPECT_EQ(call("remove_search_source", {{"sourceId", "notes"}}), Json("error: Search backend unavailable: gone"));
    EXPECT_EQ(call("search_health", Json::object()), Json::parse(R"({"status":"Ready"})"));
    // A degraded status adds a reason key, which the Ready answer leaves out instead of sending
    // null.
    provider->status = search::provider::ProviderStatus::degraded("Tracker is asleep");
    EXPECT_EQ(call("search_health", Json::object()),
              Json::parse(R"({"status":"Degraded","reason":"Tracker is asleep"})"));
}

namespace {

// Per process: test binaries run side by side on one test keyring.
const std::string SEARCH_ACCOUNT = "dbid:test-content-search-" + std::to_string(getpid());

// A failed statement is reported by EXPECT, which does not stop the calling test.
void run_sql(persistence::store::Database& db, const std::string& sql) {
    auto done = db.with_connection_mut([&](persistence::Connection& conn) { return conn.execute(sql); });
    EXPECT_TRUE(done);
}

} // namespace

// A connected Dropbox account beside a local source: the answer names the
// accounts that will report, and their hits and failures follow by event,
// the end last.
TEST_F(SearchCommands, ContentSearchReportsEachCloudAccountByEvent) {
    quillmoor::testing::CloudFake fake;
    // Must be the same token as the one stored for the account below, since the search sends the
    // stored one.
    fake.accept_tokens({"at-search"});
    // One file matches "budget" by name alone and the other by content alone, so the two expected
    // match types differ. The sizes in the event are the content lengths: "numbers" is 7 bytes and
    // "the budget plan" is 15.
    fake.control("/_fake/drive", Json{{"entries", Json::parse(R"([
        {"path": "/Reports", "folder": true},
        {"path": "/Reports/Budget.txt", "content": "numbers", "id": "id:budget", "modified": "2024-03-01T10:00:00Z"},
        {"path": "/Reports/plan.txt", "content": "the budget plan", "id": "id:plan"}])")}});
    // The expiry lies an hour ahead, so the token is still current when the search uses it.
    ASSERT_TRUE(cloud::credentials::store_tokens(SEARCH_ACCOUNT, "at-search", "rt-search",
                                                 static_cast<std::int64_t>(std::time(nullptr)) + 3600));
    auto& db = catalogue.db();
    auto dropbox = persistence::sources::insert_cloud_source(db, "A Dropbox", models::source::CloudProvider::Dropbox,
                                                             SEARCH_ACCOUNT, std::nullopt);
    // No credential is stored for this account, so its search ends in the error event checked
    // below.
    auto onedrive = persistence::sources::insert_cloud_source(db, "B OneDrive", models::source::CloudProvider::OneDrive,
                                                              "graph-no-such-account", std::nullopt);
    auto waiting = persistence::sources::insert_cloud_source(db, "C Waiting", models::source::CloudProvider::Dropbox,
                                                             "dbid:signed-out", std::nullopt);
    // The message is evaluated only when one of the three failed, and it picks the first that did,
    // so error() is never called on a success.
    ASSERT_TRUE(dropbox && onedrive && waiting)
        << (dropbox ? onedrive ? waiting.error() : onedrive.error() : dropbox.error());
    // An account in this state is not searched: it is missing from cloud_providers below and sends
    // no event.
    run_sql(db, "UPDATE sources SET sync_status = 'auth_required' WHERE id = " + std::to_string(waiting->id));
    ASSERT_EQ(call("register_search_source", {{"sourceId", "9"}, {"rootPath", "/src"}}), Json(nullptr));
    provider->hits = {make_hit("/src/budget-notes.md", MatchType::Filename, 5, 7)};

    auto answer = content_search({{"query", "budget"}, {"scopePaths", {"/src"}}});
    ASSERT_TRUE(answer.is_object()) << answer.dump();
    // Just the local hit: cloud hits are not merged into the answer.
    EXPECT_EQ(answer["results"].size(), 1u);
    auto dropbox_id = std::to_string(dropbox->id);
    EXPECT_EQ(answer["cloud_providers"],
              (Json::array({{{"provider", "Dropbox"}, {"source_id", dropbox_id}},
                            {{"provider", "OneDrive"}, {"source_id", std::to_string(onedrive->id)}}})));

    // Three events are due: results from Dropbox, an error from OneDrive, and the completion. The
    // loop stops as soon as they are in and gives up after 400 waits of 25 ms, about 10 seconds.
    for (int i = 0; i < 400 && emitter->names().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    auto events = emitter->events();
    // Comes before the checks on the events because a failing ASSERT returns from the test at once
    // and would leave the credential in the keyring.
    cloud::credentials::delete_credential(SEARCH_ACCOUNT);
    ASSERT_EQ(events.size(), 3u);
    auto id = answer["search_id"].get<std::uint64_t>();
    EXPECT_EQ(events.back().name, "cloud-search-complete");
    EXPECT_EQ(events.back().payload["search_id"], id);
    // The two accounts may report in either order, so each event is recognised by its name; only
    // the completion has a fixed place.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].payload["search_id"], id);
        if (events[i].name == "cloud-search-error") {
            EXPECT_EQ(events[i].payload.dump(), R"({"search_id":)" + std::to_string(id) +
                                                    R"(,"provider":"OneDrive","error":"Authentication expired — )"
                                                    R"(reconnect your OneDrive account"})");
            continue;
        }
        ASSERT_EQ(events[i].name, "cloud-search-results");
        EXPECT_EQ(events[i].payload["source_id"], dropbox_id);
        // 1709287200 is 2024-03-01T10:00:00Z in Unix seconds. The payload is converted to Json so
        // that key order does not matter in the comparison.
        EXPECT_EQ(Json(events[i].payload["results"]), Json::parse(R"([
            {"path":"/Reports/Budget.txt","source_id":")" + dropbox_id +
                                                                  R"(","match_type":"Filename",
             "modified_at":1709287200,"size":7,"snippet":null,"remote_id":"id:budget"},
            {"path":"/Reports/plan.txt","source_id":")" + dropbox_id +
                                                                  R"(","match_type":"Content",
             "modified_at":1709287200,"size":15,"snippet":null,"remote_id":"id:plan"}])"));
    }
    // Only the connected account was asked, with the account's token and the cloud maximum.
    auto asked = fake.requests_to("/2/files/search_v2");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["headers"]["Authorization"], "Bearer at-search");
    // The local default of 50 does not carry over to the cloud request.
    EXPECT_EQ(Json::parse(asked[0]["body"].get<std::string>())["options"]["max_results"], 100);
}

TEST_F(SearchCommands, ContentSearchWithoutCloudAccountsSendsNoEvents) {
    // The account exists, so it is the sourceIds filter that keeps it out, not an empty catalogue.
    auto dropbox = persistence::sources::insert_cloud_source(
        catalogue.db(), "Drive", models::source::CloudProvider::Dropbox, "acct", std::nullopt);
    ASSERT_TRUE(dropbox);
    // An empty source list selects no account, and a list without it none either.
    for (Json ids : {Json::array(), Json::array({dropbox->id + 1})}) {
        auto answer = content_search({{"query", "x"}, {"scopePaths", {"/a"}}, {"sourceIds", ids}});
        ASSERT_TRUE(answer.is_object()) << answer.dump();
        EXPECT_EQ(answer["cloud_providers"], Json::array());
    }
    // An event that must not come cannot be polled for, so the test allows a fixed time for a
    // stray one. Not even cloud-search-complete is sent when no account was selected.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(emitter->events().empty());
}
