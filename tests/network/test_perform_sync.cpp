// A share's synchronisation run over a scripted connector: the batches are
// written while the next ones are listed, so what is stored, announced and
// kept after a failure must still follow the listing's order.
#include "network/sync/perform_sync.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_connector.hpp"
#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"
#include "support/runtime.hpp"

namespace {

namespace qm = quillmoor;
using qm::models::change_item::ChangeItem;
using qm::models::change_item::ChangeSet;
using qm::network::types::NetworkError;
using qm::network::types::Result;

// `count` files in folder `folder`; a batch that says more follow unless `last`.
Result<ChangeSet> batch_of(int folder, int count, bool last = false) {
    ChangeSet set;
    // The folder's own entry comes before its files, marked by the final true. A batch therefore
    // carries one change more than `count`: batch_of(0, 450) holds 451.
    set.changes.push_back({fmt::format("d{}", folder), fmt::format("d{}", folder), fmt::format("/d{}", folder),
                           std::nullopt, std::nullopt, std::nullopt, true});
    for (int i = 0; i < count; ++i) {
        auto name = fmt::format("f{}.txt", i);
        set.changes.push_back({fmt::format("d{}/{}", folder, name), name, fmt::format("/d{}/{}", folder, name),
                               std::nullopt, 1, 0, false});
    }
    // The last batch has neither has_more nor a cursor; the others have both, with a cursor naming
    // their folder.
    set.has_more = !last;
    if (!last) set.cursor = fmt::format("after d{}", folder);
    return set;
}

class PerformSync : public ::testing::Test {
protected:
    // Runs one whole synchronisation: scripts the connector with `batches`, inserts a source for
    // it, and blocks until the coroutine has its outcome. The tests can then compare that outcome
    // with the catalogue and the recorded events. Each call inserts another source and points
    // m_source at it.
    qm::network::sync::SyncOutcome run(std::vector<Result<ChangeSet>> batches) {
        qm::network::types::ProtocolDescriptor descriptor;
        descriptor.id = "fake";
        auto connector = std::make_shared<qm::testing::FakeConnector>(descriptor);
        connector->script_enumeration(std::move(batches));
        auto source = qm::persistence::sources::insert_network_source(
            m_catalogue.db(), {"share", "fake", "fake://share", "share", qm::support::json::Json::object(), {}});
        EXPECT_TRUE(source);
        m_source = source->id;
        // Both callbacks answer at once: the first with an empty object, the second with true
        // without waiting out the duration it is given, so a delay requested through it costs the
        // test no time.
        qm::network::sync::SyncEnvironment env{
            &m_runtime, m_catalogue.db(), m_events,
            [](std::string) -> asio::awaitable<std::expected<qm::support::json::Json, std::string>> {
                co_return qm::support::json::Json::object();
            },
            [](std::chrono::milliseconds) -> asio::awaitable<bool> { co_return true; }};
        return qm::support::block_on(m_runtime, qm::network::sync::perform_network_sync(
                                                    env, *source, connector, qm::cloud::sync::CancellationToken{}));
    }
    // Counts for the source of the latest run(), so call it only after one.
    std::int64_t stored_files() {
        return qm::persistence::sources::cached_file_count(m_catalogue.db(), m_source).value();
    }

    qm::support::Runtime m_runtime{2, 2};
    qm::testing::TempCatalogue m_catalogue;
    // The environment is handed this same emitter, so its events can be read once run() has
    // returned.
    std::shared_ptr<qm::testing::RecordingEmitter> m_events = std::make_shared<qm::testing::RecordingEmitter>();
    std::int64_t m_source = 0;
};

TEST_F(PerformSync, EveryBatchIsStoredAndAnnouncedInOrderBeforeTheEnd) {
    std::vector<Result<ChangeSet>> batches;
    // Nine batches that promise more and a closing one give 10 × 450 = 4500 files. The ten folder
    // entries are counted neither in `added` nor in stored_files().
    for (int folder = 0; folder < 9; ++folder) batches.push_back(batch_of(folder, 450));
    batches.push_back(batch_of(9, 450, true));
    auto outcome = run(std::move(batches));
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->added, 4500u);
    EXPECT_EQ(stored_files(), 4500);

    auto events = m_events->events();
    // At least three events means at least one progress event between the start and the end, so
    // the loop below cannot pass by checking nothing.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().name, qm::network::sync::CLOUD_SYNC_STARTED);
    EXPECT_EQ(events.back().name, qm::network::sync::CLOUD_SYNC_COMPLETED);
    std::uint64_t last = 0;
    // Skips the first and last events, checked above. Each count must exceed the one before,
    // starting from 0, so a repeated or out-of-order announcement fails, while the number of
    // announcements stays open.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].name, qm::network::sync::CLOUD_SYNC_PROGRESS);
        auto processed = events[i].payload["filesProcessed"].get<std::uint64_t>();
        EXPECT_GT(processed, last) << "event " << i;
        last = processed;
    }
    EXPECT_EQ(last, 4500u) << "the last announcement counts every file";
}

// The first batch is written at once, the next two together; the failure of
// the fourth call ends the run after that write, and nothing is removed.
TEST_F(PerformSync, AFailedListingKeepsTheWritesStartedBeforeIt) {
    // The batch scripted after the error shows that the run stops there: with it stored the count
    // would be 2400, not 3 × 600 = 1800.
    auto outcome = run({batch_of(0, 600), batch_of(1, 600), batch_of(2, 600),
                        std::unexpected(NetworkError::permission_denied("/d3")), batch_of(3, 600, true)});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), NetworkError::permission_denied("/d3").display());
    EXPECT_EQ(stored_files(), 1800);
    auto source = qm::persistence::sources::get_source(m_catalogue.db(), m_source).value();
    // The failure must also be recorded on the source's row, not just returned to the caller.
    EXPECT_EQ(source->sync_status, qm::models::source::SyncStatus::Error);
    auto names = m_events->names();
    EXPECT_EQ(std::count(names.begin(), names.end(), qm::network::sync::CLOUD_SYNC_COMPLETED), 0);
}

} // namespace
