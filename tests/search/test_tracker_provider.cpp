// The Tracker provider against a real files miner on a private bus.
#include "search/tracker/tracker_provider.hpp"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/tracker_miner.hpp"
#include "search/tracker/index_query.hpp"
#include "search/tracker/miner_folders.hpp"
#include "search/tracker/miner_health.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using quillmoor::testing::TrackerMiner;
using search::provider::ContentSearchHit;
using search::provider::MatchType;
using search::provider::ProviderStatus;
using search::provider::SearchOptions;
using search::tracker::TrackerProvider;

namespace {

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is fully written
    // when this returns.
    std::ofstream(file) << text;
}

// Drops order and repeats, so tests that depend on the number of hits check size() as well.
std::set<std::string> paths(const std::vector<ContentSearchHit>& hits) {
    std::set<std::string> found;
    for (const auto& hit : hits) found.insert(hit.path);
    return found;
}

// One miner for the whole suite: starting one and indexing takes seconds.
class TrackerSearch : public ::testing::Test {
protected:
    static inline std::unique_ptr<quillmoor::testing::TempDir> s_folder;
    static inline std::unique_ptr<TrackerMiner> s_miner;

    static void SetUpTestSuite() {
        s_folder = std::make_unique<quillmoor::testing::TempDir>();
        // Has "zorbulent" and "quokka" in its text but neither in its name, while the next two
        // files have "zorbulent" only in their names. This lets the tests tell a Content match
        // from a Filename match.
        write(*s_folder / "docs/notes.txt", "Minutes: the zorbulent quokka sleeps under the bridge.\n");
        write(*s_folder / "docs/zorbulent-plan.md", "nothing to see\n");
        write(*s_folder / "other/Zorbulent.txt", "elsewhere\n");
        // Started after the files are written, so they are already there when the miner first
        // looks at the folder.
        s_miner = std::make_unique<TrackerMiner>(std::vector{s_folder->path()});
    }
    static void TearDownTestSuite() {
        // The miner goes first, so that the folder is not deleted under a miner that is still
        // running.
        s_miner.reset();
        s_folder.reset();
    }

    // Ready when the files are indexed and a word only in one file's text is
    // found: the miner's full-text table can follow its extraction records
    // by many seconds on a busy machine.
    void SetUp() override {
        // The 3 is the number of files SetUpTestSuite writes, so the two have to change together.
        ASSERT_TRUE(s_miner->wait_indexed(s_folder->path(), 3, std::chrono::seconds(240)))
            << "the miner never indexed the folder";
        // A search that fails counts as not ready yet, so an early error leads to another try
        // instead of ending the test.
        auto text_found = [&] {
            auto found = search("quokka", in({s_folder->path().string()}));
            return found && paths(*found).contains(at("docs/notes.txt"));
        };
        // Waits up to 480 times 250 ms, or 120 seconds, besides the time the searches take. Once
        // the table is filled, later tests pass on the first try.
        for (int tries = 0; tries < 480 && !text_found(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_TRUE(text_found()) << "the miner never made the folder's text searchable";
    }

    // Members are destroyed in reverse order, so the provider goes before the catalogue and the
    // runtime it was built with. Keep it declared last.
    support::Runtime runtime{2, 2};
    quillmoor::testing::TempCatalogue catalogue;
    TrackerProvider provider{runtime, search::tracker::AddedFolders(catalogue.db()), s_miner->endpoints()};

    search::provider::SearchResult<std::vector<ContentSearchHit>> search(std::string query, SearchOptions options) {
        // The cancellation object is required by the call, but nothing here triggers it.
        auto searching = provider.search(std::move(query), std::move(options),
                                         std::make_shared<search::provider::SearchCancellation>());
        return support::block_on(runtime, std::move(searching));
    }

    // Leaving out the extensions gives an empty optional, which means no filter.
    static SearchOptions in(std::vector<std::string> scopes, std::optional<std::vector<std::string>> extensions = {},
                            std::size_t max = 50) {
        SearchOptions options;
        options.scope_paths = std::move(scopes);
        options.extensions = std::move(extensions);
        options.max_results = max;
        return options;
    }

    // Works only between SetUpTestSuite and TearDownTestSuite, as s_folder is null outside them.
    static std::string at(const char* relative) { return (*s_folder / relative).string(); }
};

} // namespace

TEST_F(TrackerSearch, AWordOnlyInAFilesTextIsFoundWithTheFilesTimeAndSize) {
    auto found = search("quokka", in({s_folder->path().string()}));
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_EQ(found->size(), 1u);
    const auto& hit = found->front();
    // The file is written anew on each run, so the expected time and size are read from disk, with
    // the time in whole seconds.
    struct stat meta {};
    ASSERT_EQ(::stat(at("docs/notes.txt").c_str(), &meta), 0);
    // Compares the whole hit. The source id is empty because the provider does not attribute hits;
    // that happens in the orchestrator.
    EXPECT_EQ(hit, (ContentSearchHit{at("docs/notes.txt"), "", MatchType::Content, meta.st_mtim.tv_sec,
                                     static_cast<std::uint64_t>(meta.st_size), std::nullopt, std::nullopt}));
}

TEST_F(TrackerSearch, NamesAndTextMatchWithinTheScopeAndExtensions) {
    struct Case {
        const char* name;
        SearchOptions options;
        std::set<std::string> expected;
    } cases[] = {
        {"names and text, any case",
         in({s_folder->path().string()}),
         {at("docs/notes.txt"), at("docs/zorbulent-plan.md"), at("other/Zorbulent.txt")}},
        {"a scope leaves out what lies outside it",
         in({at("docs")}),
         {at("docs/notes.txt"), at("docs/zorbulent-plan.md")}},
        {"two scopes",
         in({at("docs"), at("other")}),
         {at("docs/notes.txt"), at("docs/zorbulent-plan.md"), at("other/Zorbulent.txt")}},
        {"an extension filter, without regard to case",
         in({s_folder->path().string()}, std::vector<std::string>{"MD"}),
         {at("docs/zorbulent-plan.md")}},
        {"a scope that is a sibling's prefix", in({at("doc")}), {}},
    };
    for (const auto& c : cases) {
        // The upper-case query matches none of the files as written, so each hit depends on case
        // being ignored in both names and text. The last case uses "doc", a prefix of "docs" as
        // text but not a folder above it, and so finds nothing.
        auto found = search("ZORBULENT", c.options);
        ASSERT_TRUE(found) << c.name << ": " << found.error().display();
        EXPECT_EQ(paths(*found), c.expected) << c.name;
    }
    auto found = search("zorbulent", in({at("docs")}));
    ASSERT_TRUE(found);
    // Only notes.txt has the word in its text alone; the other hit in docs has it in its name.
    for (const auto& hit : *found)
        EXPECT_EQ(hit.match_type, hit.path.ends_with("notes.txt") ? MatchType::Content : MatchType::Filename)
            << hit.path;
}

TEST_F(TrackerSearch, ABlankQueryWithExtensionsListsThoseFilesAndTheCountIsBounded) {
    // With a blank query there is no phrase to match, so the extension alone selects the files.
    // Both .txt files come back although only one has "zorbulent" in its text.
    auto by_type = search(" ", in({s_folder->path().string()}, std::vector<std::string>{"txt"}));
    ASSERT_TRUE(by_type) << by_type.error().display();
    EXPECT_EQ(paths(*by_type), (std::set<std::string>{at("docs/notes.txt"), at("other/Zorbulent.txt")}));

    // Three files match, so a single hit shows that the limit was applied. Which of them comes
    // back is left open.
    auto one = search("zorbulent", in({s_folder->path().string()}, std::nullopt, 1));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    // A limit of 0 means no hits, not "no limit".
    auto none = search("zorbulent", in({s_folder->path().string()}, std::nullopt, 0));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// The query is text to look for, never syntax of the index's query language:
// operators are words of a phrase, and quotes and brackets are punctuation.
TEST_F(TrackerSearch, QueryTextIsNeverSyntax) {
    // As an operator, OR would return all three files and NOT the two without "quokka". As
    // phrases, both look for those very words in a row, which no file has. "quokka sleeps" does
    // stand in notes.txt word for word, and a stray quote or hyphen beside "quokka" is ignored.
    const std::set<std::string> notes = {at("docs/notes.txt")};
    struct Case {
        const char* query;
        std::set<std::string> expected;
    } cases[] = {
        {"zorbulent OR quokka", {}},
        {"zorbulent NOT quokka", {}},
        {"NEAR(quokka bridge)", {}},
        {"\"", {}},
        {"*", {}},
        {"(", {}},
        {"x' } #", {}},
        {"quokka\"", notes},
        {"quokka sleeps", notes},
        {"-quokka", notes},
    };
    for (const auto& c : cases) {
        auto found = search(c.query, in({s_folder->path().string()}));
        // Input made only of punctuation must come back as a successful, empty answer; a syntax
        // error in the index would show up here as a failed search.
        ASSERT_TRUE(found) << c.query << ": " << found.error().display();
        EXPECT_EQ(paths(*found), c.expected) << c.query;
    }
}

// Calls run_index_query directly with a cancellable that is already cancelled, so the result does
// not depend on how fast the miner answers.
TEST_F(TrackerSearch, ACancelledQueryStopsWithAnError) {
    // A private bus has to be reached by its address. The two flags make GIO log in as a client
    // and then introduce itself to the bus daemon, without which the connection could not call a
    // service on that bus.
    search::tracker::GRef<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        s_miner->endpoints().bus_address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    ASSERT_TRUE(bus);
    search::tracker::GRef<TrackerSparqlConnection> index(
        tracker_sparql_connection_bus_new(search::tracker::MINER_BUS_NAME, nullptr, bus.get(), nullptr));
    ASSERT_TRUE(index);
    search::tracker::GRef<GCancellable> cancellable(g_cancellable_new());
    g_cancellable_cancel(cancellable.get());
    auto query = search::tracker::build_search_query("zorbulent", in({}));
    // The statement is used unchecked because a query that is not blank gives one, even without
    // scopes.
    auto urls = search::tracker::run_index_query(index.get(), *query, cancellable.get());
    ASSERT_FALSE(urls);
    EXPECT_NE(urls.error().display().find("Tracker query failed"), std::string::npos) << urls.error().display();
}

TEST_F(TrackerSearch, RegisteringAFolderHasTheMinerIndexItAndRemovalTakesItOff) {
    // Not among the folders the miner was started with, so it can only be indexed if registering
    // puts it on the miner's list.
    quillmoor::testing::TempDir added;
    write(added / "memo.txt", "a glimmerwort in the margin\n");
    auto registering = provider.register_source("7", added.path().string());
    ASSERT_TRUE(support::block_on(runtime, std::move(registering)));
    ASSERT_TRUE(s_miner->wait_indexed(added.path(), 1)) << "the miner never indexed the registered folder";
    // The miner's full-text table can follow its extraction record by a moment on a loaded machine.
    auto found = search("glimmerwort", in({added.path().string()}));
    // Ends on the first hit or the first error, and gives up after 120 tries of 250 ms, about 30
    // seconds. An error is then reported by the assertion below.
    for (int tries = 0; tries < 120 && found && found->empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        found = search("glimmerwort", in({added.path().string()}));
    }
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(paths(*found), (std::set<std::string>{(added / "memo.txt").string()}));

    auto removing = provider.remove_source("7");
    ASSERT_TRUE(support::block_on(runtime, std::move(removing)));
    // Reads the list back from the miner's own settings file. Only the suite's folder may remain,
    // which also leaves the shared miner as the other tests expect it.
    auto miner = search::tracker::MinerFolders::open(s_miner->settings_keyfile());
    ASSERT_TRUE(miner);
    EXPECT_EQ(miner->entries(), std::vector<std::string>{s_folder->path().string()});
}

TEST_F(TrackerSearch, HealthIsReadyWhileTheMinerAnswers) {
    auto checking = provider.health_check();
    auto status = support::block_on(runtime, std::move(checking));
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_EQ(*status, ProviderStatus::ready());
}

// Takes three buses in turn: one that can start a miner, one that can't, and one that does not
// exist. Only the first is Degraded, since a miner could still come up there; the others are
// Unavailable. This is a plain TEST because it must not use the suite's running miner.
TEST(TrackerHealth, WithoutARunningMinerItIsDegradedOrUnavailable) {
    support::Runtime runtime{1, 1};
    quillmoor::testing::TempCatalogue catalogue;
    quillmoor::testing::TempDir folder;
    // Builds a provider for just one check; block_on has the answer before the provider is
    // destroyed.
    auto health = [&](search::tracker::MinerEndpoints endpoints) {
        TrackerProvider provider(runtime, search::tracker::AddedFolders(catalogue.db()), std::move(endpoints));
        auto checking = provider.health_check();
        auto status = support::block_on(runtime, std::move(checking));
        EXPECT_TRUE(status);
        // If the check itself fails, ready() is returned, which matches none of the kinds expected
        // below, so the calling check fails too.
        return status ? *status : ProviderStatus::ready();
    };

    TrackerMiner startable({folder.path()}, TrackerMiner::Start::BusOnly, TrackerMiner::Activation::Standard);
    auto stopped = health(startable.endpoints());
    EXPECT_EQ(stopped.kind, ProviderStatus::Kind::Degraded);
    EXPECT_NE(stopped.reason.find("Tracker"), std::string::npos) << stopped.reason;

    TrackerMiner bare({folder.path()}, TrackerMiner::Start::BusOnly, TrackerMiner::Activation::None);
    auto missing = health(bare.endpoints());
    EXPECT_EQ(missing.kind, ProviderStatus::Kind::Unavailable);
    EXPECT_NE(missing.reason.find("Tracker"), std::string::npos) << missing.reason;

    // The socket path lies in an existing folder but nothing is there, so connecting fails at
    // once. The second value is the settings key file, which this check is not given.
    auto no_bus = health({std::string("unix:path=") + (folder / "no-such-bus").string(), std::nullopt});
    EXPECT_EQ(no_bus.kind, ProviderStatus::Kind::Unavailable);
    EXPECT_NE(no_bus.reason.find("Tracker"), std::string::npos) << no_bus.reason;
}

// A search never has the bus start a miner: the start would be waited for far
// past the search's limit, and a miner started by the bus reads the bus's
// settings, not the user's.
TEST(TrackerStalls, ASearchWhileTheMinerIsDownFailsWithoutStartingOne) {
    support::Runtime runtime{1, 1};
    quillmoor::testing::TempCatalogue catalogue;
    quillmoor::testing::TempDir folder;
    // The bus knows of a miner to start here, and stand_in_started() tells afterwards whether it
    // was asked to.
    TrackerMiner stalled({folder.path()}, TrackerMiner::Start::BusOnly, TrackerMiner::Activation::Stalled);
    TrackerProvider provider(runtime, search::tracker::AddedFolders(catalogue.db()), stalled.endpoints());

    SearchOptions options;
    options.scope_paths = {folder.path().string()};
    options.max_results = 10;
    auto searching = provider.search("anything", options, std::make_shared<search::provider::SearchCancellation>());
    auto found = support::block_on(runtime, std::move(searching));
    ASSERT_FALSE(found);
    // The kind must be Unavailable, not Timeout: the search has to notice that no miner is running
    // instead of waiting for one.
    EXPECT_EQ(found.error().kind(), search::provider::SearchError::Kind::Unavailable);
    EXPECT_NE(found.error().display().find("not answering"), std::string::npos) << found.error().display();

    auto checking = provider.health_check();
    auto status = support::block_on(runtime, std::move(checking));
    ASSERT_TRUE(status);
    // The same bus gives Degraded here but Unavailable for the search: the miner could be started,
    // yet it can't answer now.
    EXPECT_EQ(status->kind, ProviderStatus::Kind::Degraded);
    // Checked last so that it covers both calls: neither the search nor the health check may have
    // the bus start a miner.
    EXPECT_FALSE(stalled.stand_in_started());
}
