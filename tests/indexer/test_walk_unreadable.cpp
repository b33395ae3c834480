#include <filesystem>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/temp_dir.hpp"
#include "indexer/walker/walker.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor::indexer::walker;
namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// What the unprivileged walk saw, checked in the child: "" when all is as expected.
std::string walk_as_nobody_and_check(const fs::path& root) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOGROUP) != 0 || ::setuid(NOBODY) != 0)
        return "cannot drop privileges";
    quillmoor::testing::LogCapture log("quillmoor_lib::indexer::walker");
    auto record = quillmoor::testing::walk(root);
    std::string problems;
    auto expect = [&](bool ok, std::string what) {
        if (!ok) problems += what + "; ";
    };
    expect(bool(record.result), "walk failed");
    if (!record.result) return problems;
    expect(record.result->skips.unreadable == 60, "unreadable " + std::to_string(record.result->skips.unreadable));
    expect(record.files.size() == 1 && record.files[0].name == "open.txt", "files other than open.txt");
    expect(record.result->directories.size() == 60, "the refused folders are still directories");
    expect(log.count_containing("walk: cannot read entry — not indexed:") == 50,
           "per-entry messages " + std::to_string(log.count_containing("walk: cannot read entry")));
    expect(log.count_containing("walk: more than 50 unreadable entries — suppressing") == 1, "suppression notice");
    expect(log.count_containing("is INCOMPLETE — 60 unreadable (60 entries skipped, 0 unclassified)") == 1,
           "INCOMPLETE summary");
    return problems;
}

} // namespace

// Root reads every folder regardless of its mode, so the walk runs in a child
// that has dropped to an unprivileged user.
TEST(WalkUnreadable, RefusedFoldersAreCountedLoggedWithinTheLimitAndSummarised) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user for the child";
    quillmoor::testing::TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    quillmoor::testing::write_file(dir / "open.txt");
    for (int i = 0; i < 60; ++i) {
        auto locked = dir / ("locked-" + std::to_string(i));
        quillmoor::testing::write_file(locked / "secret.txt");
        fs::permissions(locked, fs::perms::none);
    }
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string report = walk_as_nobody_and_check(dir.path());
        [[maybe_unused]] auto written = ::write(pipe_fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(report, "");
    for (int i = 0; i < 60; ++i) fs::permissions(dir / ("locked-" + std::to_string(i)), fs::perms::owner_all);
}
