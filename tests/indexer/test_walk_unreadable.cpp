/*
 * Walks a tree holding one open file and 60 folders with no permissions, and checks what the
 * walker returns, counts and logs about them. The test body builds the tree as root, then has a
 * child without privileges run the check function. That function gathers its mismatches into one
 * string, which the test compares with the empty string before it gives the folders their modes
 * back.
 */
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/temp_dir.hpp"
#include "helpers/unprivileged_child.hpp"
#include "indexer/walker/walker.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor::indexer::walker;
namespace fs = std::filesystem;

namespace {

// What the unprivileged walk saw, checked in the child: "" when all is as expected.
std::string walk_as_nobody_and_check(const fs::path& root) {
    // The capture must exist before the walk, since the messages counted below are logged during
    // it.
    quillmoor::testing::LogCapture log("quillmoor_lib::indexer::walker");
    auto record = quillmoor::testing::walk(root);
    std::string problems;
    auto expect = [&](bool ok, std::string what) {
        if (!ok) problems += what + "; ";
    };
    expect(bool(record.result), "walk failed");
    // Without a value, the dereferences below would be undefined behaviour.
    if (!record.result) return problems;
    expect(record.result->skips.unreadable == 60, "unreadable " + std::to_string(record.result->skips.unreadable));
    expect(record.files.size() == 1 && record.files[0].name == "open.txt", "files other than open.txt");
    expect(record.result->directories.size() == 60, "the refused folders are still directories");
    // Of the 60 refusals the first 50 get a message each; the other 10 share one notice but still
    // count in the summary.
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
    // The child does not own the root folder, so without these bits it would be refused there
    // already.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    quillmoor::testing::write_file(dir / "open.txt");
    for (int i = 0; i < 60; ++i) {
        auto locked = dir / ("locked-" + std::to_string(i));
        quillmoor::testing::write_file(locked / "secret.txt");
        fs::permissions(locked, fs::perms::none);
    }
    EXPECT_EQ(quillmoor::testing::report_from_unprivileged_child([&] { return walk_as_nobody_and_check(dir.path()); }),
              "");
    for (int i = 0; i < 60; ++i) fs::permissions(dir / ("locked-" + std::to_string(i)), fs::perms::owner_all);
}
