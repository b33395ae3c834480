// Start-up makes the stored local sources searchable again: after a restart
// hits in them are attributed to their source, while sources being removed,
// cloud drives and shares stay out, and a removal racing the step wins.

#include "search/orchestrator/catalogued_sources.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/fake_search_provider.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using search::orchestrator::SearchOrchestrator;

namespace {

// A real orchestrator over a fake provider, with five stored sources. A test first changes rows or
// the provider if it needs to, then calls run_step, and then looks at the provider's calls or at
// the source given to a hit.
class CataloguedSources : public ::testing::Test {
protected:
    void SetUp() override {
        // Sources 1 and 5 are the ones to register. Source 5 lies inside source 1, and its
        // "syncing" shows that a sync status as such does not keep a source out, while the
        // "removing" of source 2 does.
        exec(R"sql(
INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'Docs', '/a', 1);
INSERT INTO sources (id, type, name, path, sync_status, created_at) VALUES (2, 'local', 'Old', '/b', 'removing', 1);
INSERT INTO sources (id, type, name, provider, account_id, created_at) VALUES (3, 'cloud', 'Drive', 'dropbox', 'acct', 1);
INSERT INTO sources (id, type, name, provider, account_id, path, created_at)
  VALUES (4, 'network', 'Share', 'webdav', 'dav', 'https://dav.example', 1);
INSERT INTO sources (id, type, name, path, sync_status, created_at) VALUES (5, 'local', 'Nested', '/a/bc', 'syncing', 1);
)sql");
    }

    void exec(const std::string& sql) {
        auto done =
            catalogue.db().with_connection_mut([&](persistence::Connection& c) { return c.execute_batch(sql); });
        // An assertion in a helper leaves just the helper: a failed statement marks the test as
        // failed, but its body goes on.
        ASSERT_TRUE(done) << done.error().display();
    }

    void run_step() {
        auto step = search::orchestrator::register_catalogued_sources(orchestrator, catalogue.db(), runtime);
        // Waits for the step to end, so the calls and roots can be checked right after it.
        support::block_on(runtime, std::move(step));
    }

    // "path [source id]" of each hit the orchestrator answers for the provider's hits.
    std::vector<std::string> attributed(std::vector<std::string> paths) {
        // The hits are added to those the provider already holds, so a second call in one test
        // would answer the first call's paths as well.
        for (const auto& path : paths) provider->hits.push_back(qmt::make_hit(path));
        search::provider::SearchOptions options;
        // Puts the answer in order of file name, whatever the order of the paths: w, x, y, z in
        // the first test.
        options.sort_order = search::provider::SortOrder::Name;
        auto searching = orchestrator->search_content("q", options);
        auto hits = support::block_on(runtime, std::move(searching));
        EXPECT_TRUE(hits) << hits.error().display();
        std::vector<std::string> lines;
        for (const auto& hit : hits.value_or(std::vector<search::provider::ContentSearchHit>{}))
            lines.push_back(hit.path + " [" + hit.source_id + "]");
        return lines;
    }

    qmt::TempCatalogue catalogue;
    support::Runtime runtime{2, 2};
    // Has to stand before the orchestrator, whose initialiser takes it.
    std::shared_ptr<qmt::FakeSearchProvider> provider = std::make_shared<qmt::FakeSearchProvider>();
    std::shared_ptr<SearchOrchestrator> orchestrator = std::make_shared<SearchOrchestrator>(provider);
};

} // namespace

TEST_F(CataloguedSources, EveryStoredLocalSourceIsSearchableAgain) {
    run_step();
    EXPECT_EQ(provider->calls(), (std::vector<std::string>{"register 1 /a", "register 5 /a/bc"}));
    // "/ab/w.txt" starts with the text "/a" but is not inside that folder, so it gets no source.
    // "/a/bc/y.txt" is inside both roots and goes to the deeper one, source 5.
    EXPECT_EQ(attributed({"/a/x.txt", "/a/bc/y.txt", "/b/z.txt", "/ab/w.txt"}),
              (std::vector<std::string>{"/ab/w.txt []", "/a/x.txt [1]", "/a/bc/y.txt [5]", "/b/z.txt []"}));
}

TEST_F(CataloguedSources, AFailingProviderStillLeavesTheRootsForAttribution) {
    // The provider refuses to register, yet the hit must still get its source, so the
    // orchestrator's roots may not depend on the provider's answer.
    provider->register_error = search::provider::SearchError::unavailable("no miner");
    run_step();
    EXPECT_EQ(attributed({"/a/x.txt"}), (std::vector<std::string>{"/a/x.txt [1]"}));
}

TEST_F(CataloguedSources, ARemovalDuringTheStepTakesItsRootOutAgain) {
    // The removal stores "removing" (and takes the root out, before it was
    // registered) while the step is registering the source.
    provider->on_register = [this](const std::string& id) {
        // Runs inside the provider's register call, after the step has read source 1 as a source
        // to keep.
        if (id == "1") exec("UPDATE sources SET sync_status = 'removing' WHERE id = 1");
    };
    run_step();
    // The removal comes after both registrations: the status has to be looked at again once
    // registering is done, or source 1 would stay searchable.
    EXPECT_EQ(provider->calls(), (std::vector<std::string>{"register 1 /a", "register 5 /a/bc", "remove 1"}));
    EXPECT_EQ(attributed({"/a/x.txt"}), (std::vector<std::string>{"/a/x.txt []"}));
}

TEST_F(CataloguedSources, NoLocalSourceMeansNoProviderCall) {
    // The cloud and network rows remain, so this also shows that they cause no call.
    exec("DELETE FROM sources WHERE type = 'local'");
    run_step();
    EXPECT_TRUE(provider->calls().empty());
}
