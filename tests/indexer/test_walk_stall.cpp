/*
 * Checks when waiting for a directory walk gives up and when it keeps going. The walk and the code
 * awaiting it share a WalkMonitor: activity noted there counts as progress, and a wait that sees
 * none for the whole timeout requests a stop through it. Two waits are covered, one for the end of
 * a walk task and one for the next chunk in a ChunkChannel. The tests use real sleeps, so their
 * delays have to keep clear of the one second limit.
 */
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "indexer/source_sync/chunk_channel.hpp"
#include "indexer/source_sync/heartbeat.hpp"
#include "indexer/source_sync/walk_stall.hpp"
#include "indexer/walker/walker.hpp"
#include "support/runtime.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor::indexer;
using namespace std::chrono_literals;
using quillmoor::support::Runtime;
using WalkResult = std::expected<walker::WalkOutcome, std::string>;

namespace {

// Sets QUILLMOOR_WALK_STALL_SECS for one test.
struct StallSecs {
    // Overwrites a value that is already set; unsetting it afterwards returns later tests to the
    // default of 180 seconds.
    explicit StallSecs(const char* value) { ::setenv("QUILLMOOR_WALK_STALL_SECS", value, 1); }
    ~StallSecs() { ::unsetenv("QUILLMOOR_WALK_STALL_SECS"); }
};

// Holds a directory up until the walk is told to stop, as a hung mount would
// (bounded, so a broken stop cannot hang the test run).
void block_until_stopped(const walker::WalkMonitor& monitor) {
    for (int i = 0; i < 600 && !monitor.stop_requested(); ++i) std::this_thread::sleep_for(50ms);
}

// Runs the walk on the blocking pool with a handler that accepts and drops every chunk. The task
// captures its shared pointers by copy, so walker and monitor live as long as the walk does. The
// cancel check always answers false, which leaves the monitor as the way to stop it.
source_sync::WalkTask<WalkResult> start_walk(Runtime& runtime, std::shared_ptr<walker::DirectoryWalker> walker,
                                             std::string root, std::shared_ptr<walker::WalkMonitor> monitor) {
    return source_sync::WalkTask<WalkResult>::start(runtime.blocking_pool(), [=] {
        auto handler = [](std::vector<walker::FileEntry>) -> std::expected<void, std::string> { return {}; };
        return walker->walk_chunked(
            root, walker::CHUNK_SIZE, handler, [] { return false; }, monitor);
    });
}

// Polls for 600 rounds of 50 ms, about 30 seconds. The outer expected tells whether the task
// ended; the walk's own success or error sits inside T.
template <class T> std::expected<T, std::string> wait_for(const source_sync::WalkTask<T>& task) {
    for (int i = 0; i < 600; ++i) {
        if (auto done = task.poll()) return *done;
        std::this_thread::sleep_for(50ms);
    }
    return std::unexpected("the walk did not end");
}

} // namespace

TEST(WalkStall, TimeoutFromTheEnvironment) {
    // A leading space, a minus sign, a trailing unit, zero and a number too large to hold fall
    // back to 180, whereas a plus sign is accepted.
    struct Case {
        const char* value;
        long seconds;
    } cases[] = {
        {nullptr, 180}, {"", 180},    {"abc", 180}, {"-5", 180},
        {" 30", 180},   {"30s", 180}, {"0", 180},   {"99999999999999999999999", 180},
        {"30", 30},     {"+30", 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(source_sync::parse_walk_stall_secs(c.value).count(), c.seconds) << (c.value ? c.value : "unset");
    StallSecs env("7");
    EXPECT_EQ(source_sync::walk_stall_timeout(), 7s);
}

TEST(WalkStall, ABlockedDirectoryIsReportedAndTheWalkIsStopped) {
    StallSecs env("1");
    quillmoor::testing::TempDir dir;
    quillmoor::testing::make_files(dir / "stuck", 3);
    quillmoor::testing::make_files(dir / "fine", 3);
    auto walker = std::make_shared<walker::DirectoryWalker>(std::vector<std::string>{}, false);
    walker->set_directory_hook([](const std::string& path, const walker::WalkMonitor& monitor) {
        if (path.ends_with("/stuck")) block_until_stopped(monitor);
    });
    Runtime runtime(2, 2);
    auto monitor = std::make_shared<walker::WalkMonitor>();
    auto task = start_walk(runtime, walker, dir.path().string(), monitor);
    auto result = quillmoor::support::block_on(runtime, source_sync::await_walk_with_heartbeat<walker::WalkOutcome>(
                                                            task, monitor, source_sync::walk_stall_timeout()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Indexing stalled: no filesystem progress for 1s. A file or folder under this source "
                              "may be locked, offline, or inaccessible.");
    EXPECT_TRUE(monitor->stop_requested());
    // The stop request frees the hook, so the task can finish. This looks at the task ending, not
    // at the walk's own result.
    EXPECT_TRUE(wait_for(task)) << "the stopped walk ends and its threads with it";
}

TEST(WalkStall, ALongWalkThatKeepsVisitingFoldersIsNotStalled) {
    StallSecs env("1");
    quillmoor::testing::TempDir dir;
    // A chain of folders, each slow to open, holding few files: no chunk is handed
    // over before the end, but the walk is plainly busy the whole time.
    std::filesystem::path deep = dir.path();
    // Each folder is found only by opening its parent, so the delays add up: 12 * 150 ms = 1.8 s,
    // beyond the 1 s limit, though each pause is well under it.
    for (int i = 0; i < 12; ++i) deep /= "level";
    quillmoor::testing::make_files(deep, 2);
    auto walker = std::make_shared<walker::DirectoryWalker>(std::vector<std::string>{}, false);
    walker->set_directory_hook(
        [](const std::string&, const walker::WalkMonitor&) { std::this_thread::sleep_for(150ms); });
    Runtime runtime(2, 2);
    auto monitor = std::make_shared<walker::WalkMonitor>();
    auto task = start_walk(runtime, walker, dir.path().string(), monitor);
    auto result = quillmoor::support::block_on(
        runtime, source_sync::await_walk_with_heartbeat<walker::WalkOutcome>(task, monitor, 1s));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->files_delivered, 2u);
    // The root is not among the reported directories, or there would be 13.
    EXPECT_EQ(result->directories.size(), 12u);
}

TEST(WalkStall, AFailedWalkTaskIsNamed) {
    Runtime runtime(1, 1);
    // The task throws at once, and the 180 s limit below keeps the stall timeout from being what
    // ends the wait.
    auto task = source_sync::WalkTask<WalkResult>::start(runtime.blocking_pool(),
                                                         []() -> WalkResult { throw std::runtime_error("boom"); });
    auto result = quillmoor::support::block_on(runtime, source_sync::await_walk_with_heartbeat<walker::WalkOutcome>(
                                                            task, std::make_shared<walker::WalkMonitor>(), 180s));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Walk task failed: boom");
}

TEST(WalkStall, ChunkWaitsReportChunksTheEndAndStalls) {
    using Kind = source_sync::ChunkReceipt::Kind;
    Runtime runtime(2, 1);
    auto receive = [&](std::shared_ptr<source_sync::ChunkChannel> channel,
                       std::shared_ptr<walker::WalkMonitor> monitor) {
        return quillmoor::support::block_on(runtime, source_sync::recv_chunk_or_stall(channel, monitor, 1s));
    };

    auto channel = std::make_shared<source_sync::ChunkChannel>(4);
    auto monitor = std::make_shared<walker::WalkMonitor>();
    // The chunk comes after 200 ms, inside the 1 s limit, and is sent before the channel is
    // closed. It is still received, and the end is reported only on the next call.
    std::jthread sender([&] {
        std::this_thread::sleep_for(200ms);
        channel->send(source_sync::Chunk(3));
        channel->close_sender();
    });
    auto first = receive(channel, monitor);
    EXPECT_EQ(first.kind, Kind::Chunk);
    EXPECT_EQ(first.chunk.size(), 3u);
    sender.join();
    EXPECT_EQ(receive(channel, monitor).kind, Kind::Ended);

    auto idle_channel = std::make_shared<source_sync::ChunkChannel>(4);
    auto idle_monitor = std::make_shared<walker::WalkMonitor>();
    EXPECT_EQ(receive(idle_channel, idle_monitor).kind, Kind::TimedOut);
    EXPECT_TRUE(idle_monitor->stop_requested());
}

TEST(WalkStall, ChunkWaitsAcceptAWalkThatIsBusyWithoutChunks) {
    Runtime runtime(2, 1);
    auto channel = std::make_shared<source_sync::ChunkChannel>(4);
    auto monitor = std::make_shared<walker::WalkMonitor>();
    std::jthread walk([&] {
        // Ten steps of 200 ms take 2 s, twice the limit, but each note_activity restarts the quiet
        // period.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(200ms);
            monitor->note_activity();
        }
        channel->send(source_sync::Chunk(1));
    });
    auto receipt = quillmoor::support::block_on(runtime, source_sync::recv_chunk_or_stall(channel, monitor, 1s));
    EXPECT_EQ(receipt.kind, source_sync::ChunkReceipt::Kind::Chunk);
}

TEST(WalkStall, ClosingTheReceiverReleasesABlockedSender) {
    auto channel = std::make_shared<source_sync::ChunkChannel>(1);
    // Fills the channel's single slot, so the next send has to wait for room.
    ASSERT_TRUE(channel->send(source_sync::Chunk(1)));
    // Starts as true so that false can only come from the released send. The thread writes this
    // variable, so the join has to precede the read.
    bool sent = true;
    std::jthread sender([&] { sent = channel->send(source_sync::Chunk(1)); });
    std::this_thread::sleep_for(100ms);
    channel->close_receiver();
    sender.join();
    EXPECT_FALSE(sent);
}
