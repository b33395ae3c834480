#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include "commands/file_changes.hpp"
#include "commands/file_operations/batch_rename.hpp"
#include "commands/file_operations/interrupted_work.hpp"
#include "commands/file_operations/operation_fixture.hpp"
#include "helpers/recording_emitter.hpp"
#include "indexer/source_sync/index_run.hpp"
#include "indexer/task_manager.hpp"
#include "operations/local/partial_copy_mark.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/labels/color_labels.hpp"
#include "persistence/tags/tags.hpp"

namespace quillmoor::testing {
namespace {

namespace fs = std::filesystem;
namespace ops = commands::file_operations;
namespace ops_local = operations::local;
using operations::batch_rename::RenameInstruction;
using persistence::Connection;

// Thrown from a batch's checkpoint: the batch stops there as if the process died.
struct SimulatedCrash {};

// Holds the operation lock from when `taken` is set until `release` is.
asio::awaitable<void> hold_lock(support::Runtime& runtime, std::shared_ptr<operations::lock::FileOperationLock> lock,
                                std::shared_ptr<std::promise<void>> taken, std::shared_future<void> release) {
    auto waiting = lock->acquire();
    auto held = co_await std::move(waiting);
    taken->set_value();
    auto wait = [release] { release.wait(); };
    auto waiting_for_release = runtime.run_blocking(std::move(wait));
    co_await std::move(waiting_for_release);
}

class InterruptedWork : public OperationFixture {
protected:
    ops::Services services() { return {std::make_shared<persistence::store::Database>(db()), emitter, lock}; }

    // Files with a tag and a colour label each; gives their ids in order.
    std::vector<std::int64_t> tagged_files(int count) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < count; ++i) ids.push_back(add_file(fmt::format("f{:04}.txt", i)));
        auto marked = db().with_connection_mut([&](Connection& c) -> persistence::DbResult<void> {
            auto tag = persistence::tags::create_tag(c, "kept");
            auto labels = persistence::color_labels::get_color_labels(c);
            EXPECT_TRUE(tag && labels && !labels->empty());
            std::vector<std::int64_t> tags{tag->id};
            TRY(persistence::tags::apply_tags(c, ids, tags));
            EXPECT_TRUE(persistence::color_labels::set_file_color_label(c, ids, labels->front().id));
            return {};
        });
        EXPECT_TRUE(marked);
        return ids;
    }
    std::int64_t count(const char* sql) {
        return db().with_connection([&](Connection& c) { return c.query_value<std::int64_t>(sql); }).value_or(-1);
    }
    std::vector<std::string> undo_ids() {
        auto ids = db().with_connection([](Connection& c) -> persistence::DbResult<std::vector<std::string>> {
            auto stmt = TRY(c.prepare("SELECT id FROM batch_rename_undo ORDER BY rowid"));
            return stmt.collect([](const persistence::Statement& row) { return row.get<std::string>(0); });
        });
        return ids.value_or(std::vector<std::string>{});
    }
    // Runs a batch that dies at the checkpoint where `stop` says so.
    void run_until_crash(const std::vector<RenameInstruction>& renames, std::function<bool(std::size_t, bool)> stop) {
        auto s = services();
        EXPECT_THROW(ops::execute_batch_rename(s, renames,
                                               [&](std::size_t tried, bool rows_written) {
                                                   if (stop(tried, rows_written)) throw SimulatedCrash{};
                                               }),
                     SimulatedCrash);
    }
    // The refresh the next start runs over the source.
    void refresh() {
        using namespace indexer::source_sync;
        IndexServices index{
            std::make_shared<RecordingEmitter>(), db(), &runtime.blocking_pool(), [] { return false; }, {}, {}, {}};
        IndexRequest request{source_id, root, {}, IndexMode::Refresh};
        auto ran = support::block_on(runtime, index_source(std::move(index), std::move(request)));
        ASSERT_TRUE(ran) << ran.error();
    }
};

// Where a batch dies: after this many files tried on disk, before or after
// their chunk's rows are written.
struct CrashPoint {
    std::size_t tried;
    bool rows_written;
};

void PrintTo(const CrashPoint& point, std::ostream* out) {
    *out << point.tried << (point.rows_written ? " files, rows written" : " files, on disk only");
}

class BatchCutShort : public InterruptedWork, public ::testing::WithParamInterface<CrashPoint> {};

// A crash at any point of a two-chunk batch, then the next start (finishing
// the batch, then the start-up refresh): every file keeps its id, tag and
// label under its new name, and the batch can be undone.
TEST_P(BatchCutShort, IsFinishedAtTheNextStart) {
    constexpr int FILES = 620; // one full chunk and part of a second
    auto crash = GetParam();
    auto ids = tagged_files(FILES);
    std::vector<RenameInstruction> renames;
    for (int i = 0; i < FILES; ++i) renames.push_back({ids[i], fmt::format("renamed-{:04}.txt", i)});
    run_until_crash(renames,
                    [&](std::size_t tried, bool rows) { return tried == crash.tried && rows == crash.rows_written; });
    EXPECT_EQ(count("SELECT COUNT(*) FROM batch_rename_progress"), 1);

    ops::finish_interrupted_batch_renames(db(), lock->claimed_paths());
    refresh();
    for (int i = 0; i < FILES; ++i) ASSERT_EQ(id_at(path(renames[i].new_name)), ids[i]) << renames[i].new_name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), FILES);
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_tags"), FILES);
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_color_labels"), FILES);
    EXPECT_EQ(count("SELECT COUNT(*) FROM batch_rename_progress"), 0);

    auto records = undo_ids();
    ASSERT_EQ(records.size(), 1u);
    auto undone = call("undo_batch_rename", {{"undoId", records[0]}});
    EXPECT_EQ(undone["type"], "success");
    EXPECT_EQ(undone["filesProcessed"], FILES);
    for (int i = 0; i < FILES; ++i) ASSERT_EQ(id_at(path(fmt::format("f{:04}.txt", i))), ids[i]);
    expect_catalogue_matches_disk();
}

INSTANTIATE_TEST_SUITE_P(CrashPoints, BatchCutShort,
                         ::testing::Values(CrashPoint{1, false}, CrashPoint{306, false}, CrashPoint{500, false},
                                           CrashPoint{500, true}, CrashPoint{560, false}),
                         [](const auto& info) {
                             return fmt::format("after_{}_{}", info.param.tried,
                                                info.param.rows_written ? "with_rows" : "on_disk_only");
                         });

// The folder watcher reports a batch's own renames as each old name deleted
// and each new one a new file. That report can reach the catalogue between
// a chunk's disk renames and its rows, in a live batch or one finished at the
// next start, and again after the rows are written: either way every file
// keeps its id, tag and label under its new name.
class WatchedBatch : public InterruptedWork, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int FILES = 40;

    void apply(const std::vector<commands::file::FileChangeInput>& report) {
        auto applied =
            commands::file::batch_sync_file_changes(db(), *emitter, lock->claimed_paths(), source_id, report);
        ASSERT_TRUE(applied) << applied.error();
    }
};

TEST_P(WatchedBatch, TheWatchersReportOfItsRenamesKeepsEveryFilesIdAndTag) {
    bool resumed = GetParam();
    auto ids = tagged_files(FILES);
    std::vector<RenameInstruction> renames;
    std::vector<commands::file::FileChangeInput> report;
    for (int i = 0; i < FILES; ++i) {
        renames.push_back({ids[i], fmt::format("renamed-{:04}.txt", i)});
        report.push_back({path(fmt::format("f{:04}.txt", i)), "deleted"});
        report.push_back({path(renames.back().new_name), "modified"});
    }
    constexpr std::size_t BEFORE_CRASH = 10;
    std::size_t left = resumed ? FILES - BEFORE_CRASH : FILES;
    auto report_between = [&](std::size_t tried, bool rows_written) {
        if (tried == left && !rows_written) apply(report);
    };
    if (resumed) {
        run_until_crash(renames, [&](std::size_t tried, bool rows) { return tried == BEFORE_CRASH && !rows; });
        ops::finish_interrupted_batch_renames(db(), lock->claimed_paths(), report_between);
    } else {
        auto s = services();
        EXPECT_EQ(ops::execute_batch_rename(s, renames, report_between).type,
                  operations::batch_rename::BatchRenameResult::Type::Success);
    }
    EXPECT_FALSE(lock->claimed_paths().claimed(report.front().path)) << "the claim ends with the batch";
    apply(report);

    for (int i = 0; i < FILES; ++i) ASSERT_EQ(id_at(path(renames[i].new_name)), ids[i]) << renames[i].new_name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_tags"), FILES);
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_color_labels"), FILES);
    expect_catalogue_matches_disk();
}

INSTANTIATE_TEST_SUITE_P(LiveAndResumed, WatchedBatch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "finished_at_next_start" : "live"; });

// A refresh (after lost watcher events, or one the user asks for) can run
// while a rename has renamed its files on disk and not yet written their
// rows: its walk finds each file under its new name only. It adds no row
// there and sweeps none of the old ones, whether the rename writes its rows
// before the refresh's sweep or after the refresh: every file keeps its id
// and tag.
class RefreshDuringRename : public InterruptedWork, public ::testing::WithParamInterface<bool> {
protected:
    void refresh_with(std::function<void()> before_sweep) {
        using namespace indexer::source_sync;
        IndexServices index{std::make_shared<RecordingEmitter>(),
                            db(),
                            &runtime.blocking_pool(),
                            [] { return false; },
                            {},
                            operations::lock::claims_of(lock),
                            std::move(before_sweep)};
        IndexRequest request{source_id, root, {}, IndexMode::Refresh};
        auto ran = support::block_on(runtime, index_source(std::move(index), std::move(request)));
        ASSERT_TRUE(ran) << ran.error();
    }
};

TEST_P(RefreshDuringRename, KeepsEveryFilesIdAndTag) {
    constexpr int FILES = 6;
    bool rows_before_sweep = GetParam();
    auto ids = tagged_files(FILES);
    std::vector<std::string> paths;
    for (int i = 0; i < FILES; ++i) {
        paths.push_back(path(fmt::format("f{:04}.txt", i)));
        paths.push_back(path(fmt::format("renamed-{:04}.txt", i)));
    }
    std::optional claim(lock->claimed_paths().claim(paths));
    for (int i = 0; i < FILES; ++i) fs::rename(paths[2 * i], paths[2 * i + 1]);
    auto write_rows = [&] {
        auto written = db().with_connection_mut([&](Connection& c) -> persistence::DbResult<void> {
            for (int i = 0; i < FILES; ++i)
                TRY(persistence::files::update_renamed_row(c, ids[i], fmt::format("renamed-{:04}.txt", i),
                                                           paths[2 * i + 1]));
            return {};
        });
        ASSERT_TRUE(written);
        claim.reset();
    };

    refresh_with(rows_before_sweep ? std::function<void()>(write_rows) : nullptr);
    if (!rows_before_sweep) {
        EXPECT_EQ(id_at(paths[0]), ids[0]) << "the row waits for the rename";
        EXPECT_EQ(id_at(paths[1]), std::nullopt) << "no second row for the file";
        write_rows();
        refresh();
    }
    for (int i = 0; i < FILES; ++i) ASSERT_EQ(id_at(paths[2 * i + 1]), ids[i]) << paths[2 * i + 1];
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_tags"), FILES);
    expect_catalogue_matches_disk();
}

// A folder rename claims both trees: a refresh between its disk step and
// its rows keeps every row under the old path and adds none under the new.
TEST_F(RefreshDuringRename, AFolderRenameKeepsTheRowsBelowIt) {
    auto a = add_file("album/a.jpg"), b = add_file("album/sub/b.jpg");
    std::optional claim(lock->claimed_paths().claim({}, {path("album"), path("photos")}));
    fs::rename(path("album"), path("photos"));
    refresh_with(nullptr);
    EXPECT_EQ(id_at(path("album/a.jpg")), a);
    EXPECT_EQ(id_at(path("album/sub/b.jpg")), b);
    EXPECT_EQ(id_at(path("photos/a.jpg")), std::nullopt);

    auto moved = db().with_connection_mut([&](Connection& c) {
        return persistence::files::move_subtree_rows(c, source_id, path("album"), path("photos"));
    });
    ASSERT_TRUE(moved);
    claim.reset();
    refresh();
    EXPECT_EQ(id_at(path("photos/a.jpg")), a);
    EXPECT_EQ(id_at(path("photos/sub/b.jpg")), b);
    expect_catalogue_matches_disk();
}

INSTANTIATE_TEST_SUITE_P(RowsWritten, RefreshDuringRename, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "before_the_sweep" : "after_the_refresh"; });

// The record tells the finishing step where a file named twice stands:
// after its first rename, the second one in the next chunk on disk only.
TEST_F(InterruptedWork, AFileNamedTwiceIsFinishedFromWhereTheCrashLeftIt) {
    auto a = add_file("a.txt"), other = add_file("taken.txt"), b = add_file("b.txt");
    add_file("clash.txt");
    std::vector<RenameInstruction> renames{{a, "one.txt"}, {other, "clash.txt"}, {a, "two.txt"}, {b, "c.txt"}};
    // The first chunk ends before the second rename of a; the crash comes after it renamed a again.
    run_until_crash(renames, [](std::size_t tried, bool rows) { return tried == 4 && !rows; });
    EXPECT_EQ(id_at(path("one.txt")), a) << "the second chunk's rows were never written";
    EXPECT_TRUE(exists_no_follow(path("two.txt")));

    ops::finish_interrupted_batch_renames(db(), lock->claimed_paths());
    EXPECT_EQ(id_at(path("two.txt")), a);
    EXPECT_EQ(id_at(path("c.txt")), b);
    EXPECT_EQ(id_at(path("taken.txt")), other) << "a rename that failed before the crash stays failed";
    expect_catalogue_matches_disk();

    auto undone = call("undo_batch_rename", {{"undoId", undo_ids().at(0)}});
    EXPECT_EQ(undone["filesProcessed"], 3);
    EXPECT_EQ(id_at(path("one.txt")), a) << "undo replays the stored entries in order";
    EXPECT_EQ(id_at(path("b.txt")), b);
}

// An undo cut short is finished like any batch, and the record it reversed
// goes with it, so the same batch cannot be undone twice.
TEST_F(InterruptedWork, AnUndoCutShortIsFinishedAndItsRecordGoes) {
    auto a = add_file("a.txt"), b = add_file("b.txt");
    auto first = call("batch_rename",
                      {{"renames", {{{"fileId", a}, {"newName", "x.txt"}}, {{"fileId", b}, {"newName", "y.txt"}}}}});
    ASSERT_EQ(first["type"], "success");
    std::string first_id = first["undoId"];
    auto s = services();
    EXPECT_THROW(ops::undo_batch_rename(s, first_id,
                                        [](std::size_t tried, bool) {
                                            if (tried == 1) throw SimulatedCrash{};
                                        }),
                 SimulatedCrash);

    ops::finish_interrupted_batch_renames(db(), lock->claimed_paths());
    EXPECT_EQ(id_at(path("a.txt")), a);
    EXPECT_EQ(id_at(path("b.txt")), b);
    auto records = undo_ids();
    ASSERT_EQ(records.size(), 1u) << "only the reverse batch's own record is left";
    EXPECT_NE(records[0], first_id);
    EXPECT_EQ(call_raw("undo_batch_rename", {{"undoId", first_id}}).error().rfind("Undo record not found: ", 0), 0u);
    expect_catalogue_matches_disk();
}

// The start-up step waits for the operation lock and keeps index runs of the
// sources waiting until the renames are finished; with nothing interrupted
// it holds neither.
TEST_F(InterruptedWork, TheStartUpStepKeepsIndexRunsWaitingUntilRenamesAreFinished) {
    auto tasks = std::make_shared<indexer::task_manager::IndexingTaskManager>();
    auto shared_db = std::make_shared<persistence::store::Database>(db());
    ops::start_interrupted_work_recovery(runtime, shared_db, lock, tasks);
    {
        auto idle_lease = tasks->begin_run(source_id);
        EXPECT_FALSE(tasks->earlier_run_alive(idle_lease));
    }

    auto a = add_file("a.txt");
    run_until_crash({{a, "b.txt"}}, [](std::size_t, bool) { return true; });
    auto taken = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    asio::co_spawn(runtime.executor(), hold_lock(runtime, lock, taken, release.get_future().share()), asio::detached);
    taken->get_future().wait();
    ops::start_interrupted_work_recovery(runtime, shared_db, lock, tasks);
    auto lease = tasks->begin_run(source_id);
    EXPECT_TRUE(tasks->earlier_run_alive(lease));
    EXPECT_EQ(id_at(path("a.txt")), a) << "nothing is finished while another operation holds the lock";

    release.set_value();
    for (int i = 0; i < 500 && tasks->earlier_run_alive(lease); ++i) ::usleep(10'000);
    EXPECT_FALSE(tasks->earlier_run_alive(lease));
    EXPECT_EQ(id_at(path("b.txt")), a);
}

// Leftovers of a copy whose process died go, but only our own names, only
// inside registered local sources, and never those of a process still running.
TEST_F(InterruptedWork, StartUpClearsOnlyStalePartialCopiesInsideLocalSources) {
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::string stale = fmt::format(".report.pdf.quillmoor-part-{}-3", gone);
    std::string live = fmt::format(".report.pdf.quillmoor-part-{}-4", ::getpid());
    TempDir outside;
    for (const auto& dir : {root + "/deep/er", outside.path().string()}) {
        fs::create_directories(dir);
        write_file(dir + "/" + stale, "half");
        write_file(dir + "/" + live, "being written");
        write_file(dir + "/report.pdf.quillmoor-part-1-2", "not ours: no leading dot");
    }
    fs::create_directory_symlink(outside.path(), root + "/link-to-outside");
    auto catalogued = add_file("deep/er/" + stale, "half");
    EXPECT_EQ(ops::clear_interrupted_copies(db()), 1u);
    EXPECT_FALSE(exists_no_follow(root + "/deep/er/" + stale));
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM files WHERE id = {}", catalogued).c_str()), 0)
        << "a row made for the leftover goes with it";
    EXPECT_TRUE(exists_no_follow(root + "/deep/er/" + live));
    EXPECT_TRUE(exists_no_follow(root + "/deep/er/report.pdf.quillmoor-part-1-2"));
    EXPECT_TRUE(exists_no_follow(outside / stale)) << "outside every source nothing is touched, links are not followed";
}

// A copy killed while writing into a folder outside every source: the mark
// names that folder, so its leftover goes too (and only there).
TEST_F(InterruptedWork, StartUpClearsStalePartialCopiesInFoldersTheMarkNames) {
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::string stale = fmt::format(".report.pdf.quillmoor-part-{}-3", gone);
    TempDir mark_folder, outside, elsewhere;
    ops_local::set_partial_copy_mark_folder(mark_folder.path());
    { ops_local::PartialCopyHold copying(outside.path().string()); }
    for (const auto& dir : {outside.path(), outside / "below", elsewhere.path()}) {
        fs::create_directories(dir);
        write_file(dir / stale, "half");
    }
    EXPECT_EQ(ops_local::partial_copy_mark_folders(), std::vector<std::string>{outside.path().string()});
    EXPECT_EQ(ops::clear_interrupted_copies(db()), 1u);
    EXPECT_FALSE(exists_no_follow(outside / stale));
    EXPECT_TRUE(exists_no_follow(outside / "below" / stale)) << "only the named folder itself";
    EXPECT_TRUE(exists_no_follow(elsewhere / stale));
    ops_local::clear_partial_copy_mark_if_idle();
    EXPECT_TRUE(ops_local::partial_copy_mark_folders().empty());
    ops_local::set_partial_copy_mark_folder({});
}

} // namespace
} // namespace quillmoor::testing
