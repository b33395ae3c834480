#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/job_fixtures.hpp"
#include "helpers/recording_emitter.hpp"
#include "helpers/temp_dir.hpp"
#include "maintenance/deferred_migrations.hpp"
#include "maintenance/manual_compaction.hpp"
#include "maintenance/source_removal.hpp"

using namespace quillmoor;
using namespace quillmoor::persistence;
using quillmoor::testing::RecordingEmitter;
using quillmoor::testing::jobs::Database;
namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

std::string events_of(const RecordingEmitter& emitter) {
    std::string out;
    for (const auto& event : emitter.events()) out += event.name + " " + event.payload.dump() + "\n";
    return out;
}

// In a child that may start no more threads: every job ends with its own
// failure events, and the process lives on to say so.
std::string start_jobs_without_threads(const fs::path& base) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOGROUP) != 0 || ::setuid(NOBODY) != 0)
        return "cannot drop privileges";
    auto opened = Database::open(base / "quillmoor.db");
    if (!opened) return "cannot open catalogue: " + opened.error().display();
    auto db = std::move(*opened);
    quillmoor::testing::jobs::add_source_with_files(db, 3, 5);
    // The threads this process has (its own and the pool's) are all it may have.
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

    auto emitter = std::make_shared<RecordingEmitter>();
    reclaim::start_manual_compaction(db, emitter);
    expect_events(
        *emitter,
        R"(compaction-result {"bytesReclaimed":null,"skipReason":"error","neededBytes":null,"availableBytes":null})"
        "\n",
        "compaction thread");

    emitter = std::make_shared<RecordingEmitter>();
    reclaim::start_source_removal(db, emitter, 3, 5);
    expect_events(*emitter,
                  R"(source-removal-result {"sourceId":3,"filesDeleted":0,"bytesReclaimed":null,"skipReason":"error",)"
                  R"("neededBytes":null,"availableBytes":null})"
                  "\n",
                  "removal thread");

    emitter = std::make_shared<RecordingEmitter>();
    deferred::start_deferred_migrations(db, emitter);
    expect_events(*emitter, "", "deferred migrations thread");

    // The job runs, but its phase cannot start a progress ticker.
    emitter = std::make_shared<RecordingEmitter>();
    reclaim::run_manual_compaction(db, *emitter);
    expect_events(
        *emitter,
        R"(migration-start {"phase":"Compacting database","estimatedRows":0})"
        "\n"
        R"(migration-error {"phase":"Compacting database","error":")" +
            spawn_error + "\"}\n" +
            R"(compaction-result {"bytesReclaimed":null,"skipReason":"error","neededBytes":null,"availableBytes":null})"
            "\n",
        "ticker thread");
    return problems;
}

std::string run_in_child(const fs::path& base) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string report = start_jobs_without_threads(base);
        [[maybe_unused]] auto written = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "the child did not exit cleanly";
    return report;
}

} // namespace

// Root may always start threads, so the jobs run in a child that has become
// an unprivileged user limited to the threads it already has.
TEST(ThreadFailures, AJobWhoseThreadCannotStartFailsWithItsEvents) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user for the child";
    quillmoor::testing::TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), NOBODY, NOGROUP), 0);
    EXPECT_EQ(run_in_child(dir.path()), "");
}
