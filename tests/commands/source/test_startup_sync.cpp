// Start-up synchronisation: which sources are walked again, how many at a
// time, and what each refresh leaves behind.

#include <algorithm>
#include <atomic>
#include <ctime>
#include <future>
#include <thread>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "commands/source/startup_sync.hpp"
#include "source_fixture.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;
using commands::source::skip_startup_refresh;

TEST(StartupSync, TheSkipRuleBounds) {
    const std::int64_t now = 1'700'000'000;
    struct Case {
        std::optional<std::int64_t> last_synced;
        std::optional<std::int64_t> duration_ms;
        bool skip;
    } cases[] = {
        {now - 19, 5000, true},
        {now - 20, 5000, false},
        {now - 1, 4999, false}, // a quick index is always repeated
        {now, 5000, true},
        {now + 60, 60'000, false}, // a time in the future
        {std::nullopt, 60'000, false},
        {now - 1, std::nullopt, false},
        {now - 239, 60'000, true},
        {now - 240, 60'000, false},
        {0, std::numeric_limits<std::int64_t>::max(), true},
        {std::numeric_limits<std::int64_t>::min(), 5000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skip_startup_refresh(now, c.last_synced, c.duration_ms), c.skip)
            << (c.last_synced ? now - *c.last_synced : -1) << "s ago, " << c.duration_ms.value_or(-1) << "ms";
}

namespace {

// A local source at tree/name holding `files` files, as a finished index left
// it (last synchronisation `age` seconds ago, taking `duration_ms`), without rows.
std::int64_t stored_source(qmt::SourceFixture& f, const std::string& name, std::size_t files,
                           std::optional<std::int64_t> age = std::nullopt, std::int64_t duration_ms = 0,
                           const std::string& status = "idle") {
    auto folder = f.tree / name;
    qmt::SourceFixture::write_files(folder, files);
    auto last = age ? std::to_string(std::time(nullptr) - *age) : "NULL";
    f.exec(fmt::format("INSERT INTO sources (type, name, path, sync_status, file_count, created_at, last_synced_at, "
                       "last_index_duration_ms) VALUES ('local', '{}', '{}', '{}', 0, 0, {}, {})",
                       name, folder.native(), status, last, duration_ms));
    return f.count("SELECT MAX(id) FROM sources");
}

support::json::Json startup_sync(qmt::SourceFixture& f) {
    auto out = f.invoke("startup_sync", support::json::Json::object());
    EXPECT_TRUE(out) << out.error();
    return out ? support::json::Json(*out) : support::json::Json();
}

} // namespace

TEST(StartupSync, NothingToDoAnswersZeros) {
    qmt::SourceFixture f;
    EXPECT_EQ(f.call("startup_sync"), R"({"sourcesSynced":0,"sourcesFailed":0,"sourcesSkipped":0,"durationMs":0})");
    stored_source(f, "going", 1, std::nullopt, 0, "removing");
    f.exec("INSERT INTO sources (type, name, provider, account_id, sync_status, file_count, created_at) "
           "VALUES ('cloud', 'Drop', 'dropbox', 'acct', 'idle', 0, 0)");
    EXPECT_EQ(f.call("startup_sync"), R"({"sourcesSynced":0,"sourcesFailed":0,"sourcesSkipped":0,"durationMs":0})");
    EXPECT_TRUE(f.sink->events().empty());
}

TEST(StartupSync, RecentLongIndexesAreSkippedTheRestRefreshed) {
    qmt::SourceFixture f;
    auto recent = stored_source(f, "recent", 3, 10, 60'000);
    auto stale = stored_source(f, "stale", 4, 600, 60'000);
    auto quick = stored_source(f, "quick", 5, 1, 4999);
    auto never = stored_source(f, "never", 6);
    auto future = stored_source(f, "future", 7, -3600, 60'000);
    auto failed_before = stored_source(f, "failed-before", 8, std::nullopt, 0, "error");
    stored_source(f, "disconnected", 9, std::nullopt, 0, "disconnected");

    auto result = startup_sync(f);
    EXPECT_EQ(result["sourcesSynced"], 5);
    EXPECT_EQ(result["sourcesFailed"], 0);
    EXPECT_EQ(result["sourcesSkipped"], 1);
    EXPECT_TRUE(f.event_lines(recent).empty()) << "a skipped source is only watched";
    EXPECT_EQ(f.event_lines(stale).back(), "counts 4");
    EXPECT_EQ(f.event_lines(quick).back(), "counts 5");
    EXPECT_EQ(f.event_lines(never).back(), "counts 6");
    EXPECT_EQ(f.event_lines(future).back(), "counts 7");
    EXPECT_EQ(f.status_of(failed_before), "idle") << "a refresh clears an old error";
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM files"), 4 + 5 + 6 + 7 + 8);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sources WHERE name = 'disconnected' AND last_synced_at IS NULL"), 1);
    for (auto id : {recent, stale, quick, never, future, failed_before})
        EXPECT_TRUE(f.watcher->is_watching(id)) << "skipped and refreshed sources are watched: " << id;
}

// Five stale sources, three permits: the fourth walk starts only when one of
// the first three has ended, the fifth when another has.
TEST(StartupSync, AtMostThreeRefreshesRunAtOnce) {
    qmt::SourceFixture f;
    std::vector<std::string> roots;
    for (int i = 0; i < 5; ++i) {
        stored_source(f, "s" + std::to_string(i), 2);
        roots.push_back((f.tree / ("s" + std::to_string(i))).native());
        f.gate.hold(roots.back());
    }
    auto answer = std::async(std::launch::async, [&] { return startup_sync(f); });
    ASSERT_TRUE(f.gate.wait_for_waiting(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto first = f.gate.waiting();
    EXPECT_EQ(first.size(), 3u) << "no fourth walk while three run";
    EXPECT_EQ(first, (std::set<std::string>{roots[0], roots[1], roots[2]})) << "in the listing's order";

    f.gate.release(roots[1]);
    ASSERT_TRUE(qmt::eventually([&] { return f.gate.waiting().contains(roots[3]); }));
    EXPECT_EQ(f.gate.waiting().size(), 3u);
    f.gate.release(roots[0]);
    ASSERT_TRUE(qmt::eventually([&] { return f.gate.waiting().contains(roots[4]); }));
    f.gate.release_all();
    auto result = answer.get();
    EXPECT_EQ(result["sourcesSynced"], 5);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM files"), 10);
}

TEST(StartupSync, CancelledAndFailedRefreshesCountAsFailedAndSayTheyEnded) {
    qmt::SourceFixture f;
    auto cancelled = stored_source(f, "cancelled", 2);
    auto broken = stored_source(f, "broken", 2);
    auto fine = stored_source(f, "fine", 2);
    fs::remove_all(f.tree / "broken");
    f.gate.hold((f.tree / "cancelled").native());
    auto answer = std::async(std::launch::async, [&] { return startup_sync(f); });
    ASSERT_TRUE(f.gate.wait_for_waiting(1));
    EXPECT_EQ(f.call("cancel_indexing", qmt::id_args(cancelled)), "true");
    f.gate.release_all();
    auto result = answer.get();

    EXPECT_EQ(result["sourcesSynced"], 1);
    EXPECT_EQ(result["sourcesFailed"], 2);
    EXPECT_EQ(f.status_of(cancelled), "idle");
    EXPECT_EQ(f.event_lines(cancelled).back(), "progress 0 done");
    EXPECT_EQ(f.status_of(broken), "error");
    EXPECT_EQ(f.event_lines(broken).back(), "progress 0 done err=Folder path not found")
        << "a failed start-up refresh closes its progress too";
    EXPECT_EQ(f.event_lines(fine).back(), "counts 2");
}

// An unplugged volume leaves its mount-point folder behind, empty: the source
// shows as unavailable with its rows kept, and is refreshed once it is back.
TEST(StartupSync, ASourceWhoseFolderEmptiedIsUnavailableAndKeepsItsRows) {
    qmt::SourceFixture f;
    auto stick = stored_source(f, "stick", 3);
    startup_sync(f);
    ASSERT_EQ(f.count("SELECT COUNT(*) FROM files"), 3);
    auto away = f.tree / "away";
    fs::rename(f.tree / "stick", away);
    fs::create_directory(f.tree / "stick");

    auto result = startup_sync(f);
    EXPECT_EQ(result["sourcesFailed"], 1);
    EXPECT_EQ(f.status_of(stick), "unavailable");
    EXPECT_TRUE(f.event_lines(stick).back().starts_with("progress 3 done err=Volume not connected: "))
        << f.event_lines(stick).back();
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM files"), 3);

    fs::remove(f.tree / "stick");
    fs::rename(away, f.tree / "stick");
    EXPECT_EQ(startup_sync(f)["sourcesSynced"], 1);
    EXPECT_EQ(f.status_of(stick), "idle");
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM files"), 3);
}

namespace {

// 1,500 files beside the folder "held" (10 more), whose walk the gate can stop
// once a first chunk of rows is written.
std::filesystem::path tree_with_held_folder(qmt::SourceFixture& f) {
    auto folder = f.tree / "new";
    qmt::SourceFixture::write_files(folder, 1500);
    qmt::SourceFixture::write_files(folder / "held", 10);
    f.gate.hold((folder / "held").native());
    return folder;
}

// However many runs it took, the source ends indexed whole and said so once:
// no run that was replaced claimed the source complete.
void expect_indexed_to_the_end(qmt::SourceFixture& f, std::int64_t id, std::int64_t files) {
    ASSERT_TRUE(f.wait_until_idle(id));
    auto lines = f.event_lines(id);
    std::vector<std::string> closing;
    for (const auto& line : lines)
        if (line.find(" done") != std::string::npos) closing.push_back(line);
    std::string all = fmt::format("{}", fmt::join(lines, " | "));
    EXPECT_EQ(closing, std::vector<std::string>{fmt::format("progress {} done", files)}) << all;
    EXPECT_NE(std::find(lines.begin(), lines.end(), fmt::format("complete {}", files)), lines.end()) << all;
    EXPECT_EQ(f.count(fmt::format("SELECT COUNT(*) FROM files WHERE source_id = {}", id)), files);
    EXPECT_EQ(f.status_of(id), "idle");
    EXPECT_EQ(f.count(fmt::format("SELECT COUNT(*) FROM sources WHERE id = {} AND last_synced_at IS NOT NULL", id)), 1);
    EXPECT_TRUE(f.watcher->is_watching(id));
}

} // namespace

// The start-up refresh lists the new source and replaces its first index
// mid-walk: the refresh indexes it to its end, and the replaced run does
// not report the source complete on its way out.
TEST(StartupSync, ARefreshThatReplacesAFirstIndexCarriesItToTheEnd) {
    qmt::SourceFixture f;
    auto folder = tree_with_held_folder(f);
    auto id = f.add(folder);
    ASSERT_TRUE(f.gate.wait_for_waiting(1));
    ASSERT_TRUE(qmt::eventually([&] { return f.count("SELECT COUNT(*) FROM files") >= 1000; }));
    auto answer = std::async(std::launch::async, [&] { return startup_sync(f); });
    ASSERT_TRUE(qmt::eventually([&] { return f.tasks->runs_alive(id) == 2; }));
    f.gate.release_all();
    EXPECT_EQ(answer.get()["sourcesSynced"], 1);
    expect_indexed_to_the_end(f, id, 1510);
}

// The other order: the refresh starts while the add still registers the
// source for search, has written rows when the first index replaces it, and
// the first index must not trip over those rows.
TEST(StartupSync, AFirstIndexThatReplacesARefreshKeepsItsRowsAndRunsToTheEnd) {
    qmt::SourceFixture f;
    auto folder = tree_with_held_folder(f);
    std::promise<void> let_go;
    std::shared_future<void> released = let_go.get_future().share();
    std::atomic<bool> registering = false;
    f.search->on_register = [&](const std::string&) {
        registering = true;
        released.wait();
    };
    auto adding = std::async(std::launch::async, [&] { return f.add(folder); });
    ASSERT_TRUE(qmt::eventually([&] { return registering.load(); }));
    auto id = f.count("SELECT MAX(id) FROM sources");
    auto answer = std::async(std::launch::async, [&] { return startup_sync(f); });
    ASSERT_TRUE(f.gate.wait_for_waiting(1));
    ASSERT_TRUE(qmt::eventually([&] { return f.count("SELECT COUNT(*) FROM files") >= 1000; }));

    let_go.set_value();
    ASSERT_TRUE(qmt::eventually([&] { return f.tasks->runs_alive(id) == 2; }));
    f.gate.release_all();
    EXPECT_EQ(adding.get(), id);
    answer.get();
    expect_indexed_to_the_end(f, id, 1510);
}
