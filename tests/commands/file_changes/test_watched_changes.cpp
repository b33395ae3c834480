// The folder watcher and the batch command together, on real trees: each
// scenario changes a watched folder, hands every "file-changes" event back to
// "batch_sync_file_changes" as the interface does, and then the catalogue
// must equal what a fresh index of the same folder writes.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "change_fixture.hpp"
#include "indexer/task_manager.hpp"
#include "indexer/watcher/folder_watcher.hpp"
#include "indexer/watcher/lost_events.hpp"

namespace quillmoor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::json::Json;

constexpr auto WAIT = 60s; // generous: a 10,000-file burst on a machine many builds share

// One row of the table below. `before` builds the tree that gets indexed and `change` runs once
// the watch is ready, so only what `change` does has to travel through events.
struct Scenario {
    const char* name;
    std::vector<std::string> patterns;
    std::function<void(const fs::path& root)> before; // the tree when the watch starts
    std::function<void(const fs::path& root, const fs::path& outside)> change;
};

// Named in test output by its name, not its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Two recorders are in play: `watch_sink` gets what the watcher reports, while the fixture's own
// sink belongs to the batch command. The test carries changes from the first to the command by
// hand.
class WatchedChanges : public ChangeFixture, public ::testing::TestWithParam<Scenario> {
protected:
    // The order matters. Indexing first gives the catalogue the starting tree, and waiting for
    // readiness ensures that no later change slips in before the watch exists. It returns void
    // because gtest's ASSERT macros need that.
    void start_watching() {
        index();
        auto watched = watcher.watch_folder(SOURCE, root().string(), patterns);
        ASSERT_TRUE(watched) << watched.error();
        ASSERT_TRUE(watcher.wait_until_ready(SOURCE, WAIT));
    }

    // Hands each event not handed yet to the batch command, in order.
    void apply_reported() {
        // Works on the list as it is now; events that arrive meanwhile wait for the next call.
        // `applied` outlives the call, so no event is handed over twice and their order is kept.
        auto events = watch_sink->events();
        for (; applied < events.size(); ++applied) {
            std::vector<Json> changes;
            for (const auto& change : events[applied].payload["changes"])
                changes.push_back({{"path", change["path"]}, {"changeType", change["changeType"]}});
            std::string answer = batch(changes);
            // Only a failure of the whole command counts here. Errors in the answer's counters are
            // let through, since a file may be gone by the time its event is applied, and the
            // final comparison judges the result.
            EXPECT_FALSE(answer.starts_with("error")) << answer;
        }
    }

    // The catalogue reaches the truth and stays there once the watch is quiet.
    void expect_fresh_index_state() {
        // Taken once, so the tree must have stopped changing before this is called.
        auto truth = fresh_index_state();
        auto until = std::chrono::steady_clock::now() + WAIT;
        // Leaves as soon as the states agree, so WAIT is spent in full only by a failing test. The
        // state is compared before events are applied, and a scenario that changes nothing visible
        // ends at once.
        while (std::chrono::steady_clock::now() < until && state() != truth) {
            std::this_thread::sleep_for(50ms);
            apply_reported();
        }
        // Agreement alone is not enough, because a late batch could still spoil the catalogue.
        // Three times the debounce limit lets such a batch arrive, and it is applied before the
        // last check.
        std::this_thread::sleep_for(3 * TIMING.max_wait);
        apply_reported();
        EXPECT_EQ(state(), truth);
    }

    static constexpr platform::watch::DebounceTiming TIMING{100ms, 500ms};
    std::vector<std::string> patterns;
    // Must stay above `watcher`, whose initialiser uses it, because members are initialised in the
    // order of their declaration.
    std::shared_ptr<RecordingEmitter> watch_sink = std::make_shared<RecordingEmitter>();
    indexer::watcher::FolderWatcher watcher{watch_sink, {TIMING, std::nullopt}};
    std::size_t applied = 0;
};

TEST_P(WatchedChanges, TheCatalogueEqualsAFreshIndex) {
    const Scenario& scenario = GetParam();
    TempDir outside;
    // The same patterns go to the stored settings and, in start_watching, to the watcher. If the
    // two differed, the watch and the fresh index would disagree about which files count.
    patterns = scenario.patterns;
    set_ignore_patterns(patterns);
    scenario.before(root());
    start_watching();
    scenario.change(root(), outside.path());
    expect_fresh_index_state();
}

// Sets access and modification time to the given second without touching the content, so the size
// stays the same and only the time tells that the file changed.
void touch_mtime(const fs::path& path, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

const Scenario SCENARIOS[] = {
    {"files_created_changed_and_deleted",
     {},
     [](const fs::path& r) {
         for (const char* rel : {"a.txt", "d/b.txt", "d/c.txt", "photo.jpg", "old.zip"}) put_file(r / rel);
     },
     [](const fs::path& r, const fs::path&) {
         put_file(r / "new.txt", "new");
         put_file(r / "d/b.txt", "longer content");
         fs::remove(r / "d/c.txt");
         // Differs from photo.jpg only in letter case, so this must add a second file and leave
         // the first one's row alone.
         put_file(r / "Photo.JPG", "another file");
         touch_mtime(r / "a.txt", 1'000'000);
         // On this platform a backslash is an ordinary character in a name. The file lies directly
         // in the root and must not be taken for one in a folder called back.
         put_file(r / "back\\slash.txt");
     }},
    {"a_subtree_removed",
     {},
     [](const fs::path& r) {
         // keep/5 lies outside the removed tree, which shows that the removal does not reach too
         // far.
         for (const char* rel : {"tree/x/1", "tree/x/2", "tree/y/z/3", "tree/4", "keep/5"}) put_file(r / rel);
     },
     [](const fs::path& r, const fs::path&) { fs::remove_all(r / "tree"); }},
    {"moves_in_out_and_within",
     {},
     [](const fs::path& r) {
         for (const char* rel : {"f.txt", "m/1", "m/sub/2", "out/3", "out/deep/4"}) put_file(r / rel);
     },
     [](const fs::path& r, const fs::path& outside) {
         for (const char* rel : {"incoming/5", "incoming/sub/6", "single.txt"}) put_file(outside / rel);
         // Each rename moves a whole entry in one step, so files inside a moved folder are not
         // touched themselves and their new or lost paths have to be worked out from the folder.
         // The order counts: n exists only after m has been renamed.
         fs::rename(r / "f.txt", r / "g.txt");
         fs::rename(r / "m", r / "n");
         fs::rename(outside / "incoming", r / "incoming");
         fs::rename(outside / "single.txt", r / "n/single.txt");
         fs::rename(r / "out", outside / "out");
     }},
    {"a_folder_created_and_filled_at_once",
     {},
     [](const fs::path&) {},
     [](const fs::path& r, const fs::path&) {
         // The folders and their files appear faster than a watch can be placed on each new
         // folder, so files written before that must be found in another way.
         fs::create_directories(r / "fresh/a/b");
         // Every third file, 20 of the 60, goes into fresh itself and the other 40 into fresh/a/b,
         // so both the top and the deepest folder fill up at once.
         for (int i = 0; i < 60; ++i) put_file(r / (i % 3 ? "fresh/a/b" : "fresh") / fmt::format("f{}", i));
     }},
    {"hidden_and_ignored_subtrees",
     {"node_modules", "*.tmp"},
     [](const fs::path& r) { put_file(r / "src/keep.cpp"); },
     [](const fs::path& r, const fs::path&) {
         // The names mix hidden and ignored entries at the top and further down with one ordinary
         // file, src/main.cpp. No expected rows are spelled out; the fresh index decides what
         // belongs in the catalogue.
         for (const char* rel : {".git/objects/aa/bb", ".hidden", "node_modules/pkg/index.js",
                                 "src/node_modules/x/y.js", "src/build.tmp", "src/main.cpp", "src/.cache/z"})
             put_file(r / rel);
     }},
    {"a_file_written_continuously",
     {},
     [](const fs::path&) {},
     [](const fs::path& r, const fs::path&) {
         std::ofstream log(r / "growing.log");
         // Writes every 20 ms for 1.5 s, longer than either debounce time, so the file is reported
         // while it still grows. The flush makes each line visible on disk at once, and the last
         // size is the one that must end up in the catalogue.
         for (auto until = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < until;) {
             log << "one more line\n" << std::flush;
             std::this_thread::sleep_for(20ms);
         }
     }},
    {"a_burst_of_ten_thousand_files",
     {},
     [](const fs::path& r) { put_file(r / "before"); },
     [](const fs::path& r, const fs::path&) {
         for (int d = 0; d < 10; ++d) {
             fs::create_directories(r / fmt::format("burst/d{}", d));
             // Ten folders of 1000 files each. The stream is a temporary that closes at the end of
             // its statement, so the loop does not pile up open files.
             for (int f = 0; f < 1000; ++f) std::ofstream(r / fmt::format("burst/d{}/f{:04}", d, f)) << f;
         }
     }},
};

// Scenario names become part of the gtest names, which allow only letters, digits and underscores
// and must not repeat.
INSTANTIATE_TEST_SUITE_P(Scenarios, WatchedChanges, ::testing::ValuesIn(SCENARIOS),
                         [](const auto& info) { return std::string(info.param.name); });

// Lost events: whatever was gathered is dropped and a refresh writes the truth.
TEST(WatchedChangesOverflow, LostEventsAreRepairedByARefresh) {
    ChangeFixture fixture;
    put_file(fixture.root() / "kept");
    fixture.index();
    auto watch_sink = std::make_shared<RecordingEmitter>();
    indexer::watcher::FolderWatcher watcher(watch_sink, {{100ms, 500ms}, std::nullopt});
    auto tasks = std::make_shared<indexer::task_manager::IndexingTaskManager>();
    // The refresh gets the fixture's own database and emitter, so it writes straight into the
    // catalogue that is compared below, with no batch call in between.
    watcher.set_refresh_request(
        indexer::watcher::refresh_on_lost_events({fixture.emitter(), fixture.db(), &fixture.runtime(), tasks, {}}));
    ASSERT_TRUE(watcher.watch_folder(ChangeFixture::SOURCE, fixture.root().string(), {}));
    ASSERT_TRUE(watcher.wait_until_ready(ChangeFixture::SOURCE, WAIT));

    put_file(fixture.root() / "unseen/new");
    fs::remove(fixture.root() / "kept");
    watcher.inject_overflow(ChangeFixture::SOURCE); // in the same debounce window as the changes
    auto truth = fixture.fresh_index_state();
    auto until = std::chrono::steady_clock::now() + WAIT;
    while (std::chrono::steady_clock::now() < until && fixture.state() != truth) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fixture.state(), truth) << "no batch was handed back: the refresh alone repaired the catalogue";

    put_file(fixture.root() / "unseen/after");
    // Searches all events since the start, which is sound because the file was created only just
    // now and no earlier event can name it.
    auto seen = [&] {
        for (const auto& event : watch_sink->events())
            for (const auto& change : event.payload["changes"])
                if (change["path"] == (fixture.root() / "unseen/after").string()) return true;
        return false;
    };
    until = std::chrono::steady_clock::now() + WAIT;
    while (std::chrono::steady_clock::now() < until && !seen()) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(seen()) << "the source is watched again after the refresh";
}

} // namespace
} // namespace quillmoor::testing
