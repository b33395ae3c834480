#include <filesystem>
#include <string>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/temp_dir.hpp"
#include "index_fixtures.hpp"
#include "index_run_harness.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;
using indexer::source_sync::IndexMode;

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// In the unprivileged child: a refresh that cannot read "locked" skips its
// sweep; a file deleted after it must still go at the next complete refresh.
std::string refresh_around_a_locked_folder(const fs::path& base) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOGROUP) != 0 || ::setuid(NOBODY) != 0)
        return "cannot drop privileges";
    std::string problems;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) problems += what + "; ";
    };
    auto db = persistence::store::Database::open(base / "catalogue" / "quillmoor.db");
    if (!db) return "cannot open catalogue: " + db.error().display();
    std::string root = (base / "tree").string();
    qmt::add_local_source(*db, 1, root);
    qmt::RunHarness harness(*db, root);
    qmt::LogCapture log("quillmoor_lib::indexer::source_sync");

    expect(bool(harness.run(IndexMode::FirstIndex)), "first index");
    expect(bool(harness.run(IndexMode::Refresh)), "refresh with the folder locked");
    expect(log.count_containing("skipped the stale-file sweep: the walk could not read 1 entry ") == 1, "skip warning");
    expect(qmt::query_int(*db, "SELECT current_generation FROM sources") == 1, "generation left unbumped");

    fs::remove(base / "tree" / "deleted-later.txt");
    fs::permissions(base / "tree" / "locked", fs::perms::owner_all);
    expect(bool(harness.run(IndexMode::Refresh)), "complete refresh");
    auto rows = qmt::stored_files(*db, 1);
    expect(!rows.contains(root + "/deleted-later.txt"), "a file deleted after a skipped sweep survived");
    expect(rows.contains(root + "/locked/secret.txt"), "the now readable folder is indexed");
    expect(rows.size() == 2, "rows " + std::to_string(rows.size()));
    expect(qmt::count_mismatches(*db).empty(), "file count");
    return problems;
}

std::string run_in_child(const fs::path& base) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string report = refresh_around_a_locked_folder(base);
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "child did not exit cleanly";
    return report;
}

} // namespace

// Root reads every folder regardless of its mode, so the runs happen in a
// child that has dropped to an unprivileged user who owns the tree.
TEST(IndexRunUnreadable, ASkippedSweepDoesNotKeepFilesDeletedBeforeTheNextCompleteOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user for the child";
    qmt::TempDir dir;
    qmt::write_file(dir / "tree/kept.txt");
    qmt::write_file(dir / "tree/deleted-later.txt");
    qmt::write_file(dir / "tree/locked/secret.txt");
    fs::create_directories(dir / "catalogue");
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        ASSERT_EQ(::chown(entry.path().c_str(), NOBODY, NOGROUP), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), NOBODY, NOGROUP), 0);
    fs::permissions(dir / "tree/locked", fs::perms::none);
    EXPECT_EQ(run_in_child(dir.path()), "");
}
