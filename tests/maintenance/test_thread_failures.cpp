#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "helpers/job_fixtures.hpp"
#include "helpers/recording_emitter.hpp"
#include "helpers/temp_dir.hpp"
#include "helpers/unprivileged_child.hpp"
#include "maintenance/deferred_migrations.hpp"
#include "maintenance/manual_compaction.hpp"
#include "maintenance/source_removal.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using namespace quillmoor::persistence;
using quillmoor::testing::RecordingEmitter;
using quillmoor::testing::jobs::Database;
namespace fs = std::filesystem;

namespace {

std::string events_of(const RecordingEmitter& emitter) {
    std::string out;
    for (const auto& event : emitter.events()) out += event.name + " " + event.payload.dump() + "\n";
    return out;
}

// In the unprivileged child, allowed no more threads: every job still runs on
// the runtime's pool, ends with its own failure events when its progress
// ticker cannot start, and the process lives on to say so.
std::string start_jobs_without_threads(const fs::path& base) {
    auto opened = Database::open(base / "quillmoor.db");
    if (!opened) return "cannot open catalogue: " + opened.error().display();
    auto db = std::move(*opened);
    quillmoor::testing::jobs::add_source_with_files(db, 3, 5);
    support::Runtime runtime(1, 1);
    // The threads this process has (its own and the pools') are all it may have.
    rlimit none{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return "cannot limit threads";

    std::string problems;
    auto expect_events = [&](const RecordingEmitter& emitter, const std::string& expected, const char* what) {
        auto seen = events_of(emitter);
        if (seen != expected) problems += fmt::format("{}: got\n{}expected\n{}", what, seen, expected);
    };
    const std::string spawn_error =
        std::string("failed to spawn thread: ") +
        std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();

    // A started job holds the emitter until it has ended.
    auto ended = [&](const std::shared_ptr<RecordingEmitter>& emitter) {
        bool done = quillmoor::testing::jobs::wait_until([&] { return emitter.use_count() == 1; });
        if (!done) problems += "a job did not end\n";
    };

    const std::string compaction_failed =
        R"(migration-start {"phase":"Compacting database","estimatedRows":0})"
        "\n"
        R"(migration-error {"phase":"Compacting database","error":")" +
        spawn_error + "\"}\n" +
        R"(compaction-result {"bytesReclaimed":null,"skipReason":"error","neededBytes":null,"availableBytes":null})"
        "\n";

    auto emitter = std::make_shared<RecordingEmitter>();
    reclaim::start_manual_compaction(runtime, db, emitter);
    ended(emitter);
    expect_events(*emitter, compaction_failed, "compaction job");

    emitter = std::make_shared<RecordingEmitter>();
    reclaim::start_source_removal(runtime, db, emitter, 3, 5);
    ended(emitter);
    expect_events(*emitter,
                  R"(migration-start {"phase":"Removing files","estimatedRows":5})"
                  "\n"
                  R"(migration-error {"phase":"Removing files","error":")" +
                      spawn_error + "\"}\n" +
                      R"(source-removal-result {"sourceId":3,"filesDeleted":0,"bytesReclaimed":null,)"
                      R"("skipReason":"error","neededBytes":null,"availableBytes":null})"
                      "\n",
                  "removal job");

    emitter = std::make_shared<RecordingEmitter>();
    deferred::start_deferred_migrations(runtime, db, emitter);
    ended(emitter);
    // Each phase reports its own failure; the indexes wait for the next start.
    std::string every_phase_failed;
    for (auto [phase, rows] : {std::pair{"Optimizing file index", 5},
                               {"Building folder index", 5},
                               {"Building subfolder index", 0},
                               {"Recounting files", 5},
                               {"Optimizing refresh index", 5}})
        every_phase_failed += fmt::format(R"(migration-start {{"phase":"{0}","estimatedRows":{1}}})"
                                          "\n"
                                          R"(migration-error {{"phase":"{0}","error":"{2}"}})"
                                          "\n",
                                          phase, rows, spawn_error);
    expect_events(*emitter, every_phase_failed, "deferred migrations job");

    // The job runs, but its phase cannot start a progress ticker.
    emitter = std::make_shared<RecordingEmitter>();
    reclaim::run_manual_compaction(db, *emitter);
    expect_events(*emitter, compaction_failed, "ticker thread");
    return problems;
}

} // namespace

// Root may always start threads, so the jobs run in a child that has become
// an unprivileged user limited to the threads it already has.
TEST(ThreadFailures, AJobThatCannotStartAThreadFailsWithItsEvents) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user for the child";
    quillmoor::testing::TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), quillmoor::testing::NOBODY, quillmoor::testing::NOGROUP), 0);
    EXPECT_EQ(
        quillmoor::testing::report_from_unprivileged_child([&] { return start_jobs_without_threads(dir.path()); }), "");
}
