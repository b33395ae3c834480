/*
 * Checks what a refresh does when the walk cannot read a folder of the source. Each test builds a
 * tree as root, hands it to an unprivileged user and runs a scenario in a child process with a
 * catalogue of its own. The scenario's failed checks come back as one string, and an empty string
 * means that they passed. Both scenarios go from a first index to a refresh with a locked folder
 * and then to one with the folder open again, showing that removals wait until a walk has seen the
 * whole tree.
 */
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "helpers/temp_dir.hpp"
#include "helpers/unprivileged_child.hpp"
#include "index_fixtures.hpp"
#include "index_run_harness.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;
using indexer::source_sync::IndexMode;

namespace {

using Expect = std::function<void(bool ok, const std::string& what)>;
using Checks = std::function<void(persistence::store::Database& db, qmt::RunHarness& harness, const std::string& root,
                                  const Expect& expect)>;

// In the unprivileged child: local source 1 at base/tree, catalogued in
// base/catalogue; answers the checks that failed.
std::string check_catalogued_tree(const fs::path& base, const Checks& checks) {
    std::string problems;
    // Failures are gathered as text because a GoogleTest assertion in a child process would not
    // mark the parent's test as failed. A failed check does not stop the scenario, so later ones
    // still run and are reported too.
    Expect expect = [&](bool ok, const std::string& what) {
        if (!ok) problems += what + "; ";
    };
    // Opened here, in the child, so that the database is created by the user who will write to it.
    auto db = persistence::store::Database::open(base / "catalogue" / "quillmoor.db");
    if (!db) return "cannot open catalogue: " + db.error().display();
    std::string root = (base / "tree").string();
    qmt::add_local_source(*db, 1, root);
    qmt::RunHarness harness(*db, root);
    checks(*db, harness, root, expect);
    return problems;
}

// The tree and the catalogue folder belong to the child's user.
void give_to_nobody(const qmt::TempDir& dir) {
    // Made before the loop, so that the catalogue folder changes owner together with the tree.
    fs::create_directories(dir / "catalogue");
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        ASSERT_EQ(::chown(entry.path().c_str(), qmt::NOBODY, qmt::NOGROUP), 0);
    // The recursive iterator yields what is inside the directory but not the directory itself,
    // which therefore needs its own call.
    ASSERT_EQ(::chown(dir.path().c_str(), qmt::NOBODY, qmt::NOGROUP), 0);
}

// A refresh that cannot read "locked" skips its sweep; a file deleted after
// it must still go at the next complete refresh.
void refresh_around_a_locked_folder(const fs::path& base, persistence::store::Database& db, qmt::RunHarness& harness,
                                    const std::string& root, const Expect& expect) {
    qmt::LogCapture log("quillmoor_lib::indexer::source_sync");
    expect(bool(harness.run(IndexMode::FirstIndex)), "first index");
    expect(bool(harness.run(IndexMode::Refresh)), "refresh with the folder locked");
    // Two runs have happened by now and the warning is counted once, so the first index does not
    // add one for the same locked folder.
    expect(log.count_containing("skipped the stale-file sweep: the walk could not read 1 entry ") == 1, "skip warning");
    // The first index set the generation to 1, and a refresh that skips its sweep leaves it there.
    expect(qmt::query_int(db, "SELECT current_generation FROM sources") == 1, "generation left unbumped");

    fs::remove(base / "tree" / "deleted-later.txt");
    // The child can do this because it owns the folder: an owner may change the mode even when it
    // grants no access.
    fs::permissions(base / "tree" / "locked", fs::perms::owner_all);
    expect(bool(harness.run(IndexMode::Refresh)), "complete refresh");
    auto rows = qmt::stored_files(db, 1);
    expect(!rows.contains(root + "/deleted-later.txt"), "a file deleted after a skipped sweep survived");
    expect(rows.contains(root + "/locked/secret.txt"), "the now readable folder is indexed");
    // "kept.txt" and "locked/secret.txt" are what remains.
    expect(rows.size() == 2, "rows " + std::to_string(rows.size()));
    expect(qmt::count_mismatches(db).empty(), "file count");
}

// A folder that becomes unreadable keeps the folder rows below it as it
// keeps its file rows, until a complete refresh.
void refresh_after_a_folder_was_locked(const fs::path& base, persistence::store::Database& db, qmt::RunHarness& harness,
                                       const std::string& root, const Expect& expect) {
    // Listed in path order, because the comparisons below are exact and include the order.
    const std::vector<std::string> all = {root + "/gone", root + "/locked", root + "/locked/sub"};
    expect(bool(harness.run(IndexMode::FirstIndex)), "first index");
    expect(qmt::stored_folders(db, 1) == all, "folders after the first index");
    // Locked after the first index, unlike in the other scenario, so rows for its contents already
    // exist and could be lost.
    fs::permissions(base / "tree" / "locked", fs::perms::none);
    fs::remove_all(base / "tree" / "gone");
    expect(bool(harness.run(IndexMode::Refresh)), "refresh with the folder locked");
    expect(qmt::stored_files(db, 1).contains(root + "/locked/sub/deep.txt"), "file row below the locked folder");
    // "gone" was readable and really is deleted, yet its row stays as well: one unreadable folder
    // holds back folder removals for the whole source, not just below itself.
    expect(qmt::stored_folders(db, 1) == all, "folder rows kept with the skipped sweep");

    fs::permissions(base / "tree" / "locked", fs::perms::owner_all);
    expect(bool(harness.run(IndexMode::Refresh)), "complete refresh");
    expect(qmt::stored_folders(db, 1) == std::vector<std::string>{root + "/locked", root + "/locked/sub"},
           "a complete refresh removes the folder that went");
}

// Adds the base path that the scenarios need for changing the tree on disk, which the Checks
// signature does not carry.
std::string run_as_nobody(const qmt::TempDir& dir,
                          void (*checks)(const fs::path&, persistence::store::Database&, qmt::RunHarness&,
                                         const std::string&, const Expect&)) {
    const fs::path base = dir.path();
    return qmt::report_from_unprivileged_child([&] {
        return check_catalogued_tree(base, [&](auto& db, auto& harness, const auto& root, const auto& expect) {
            checks(base, db, harness, root, expect);
        });
    });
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
    give_to_nobody(dir);
    // The folder is locked before the first index, so "secret.txt" has no row until the scenario
    // unlocks it.
    fs::permissions(dir / "tree/locked", fs::perms::none);
    EXPECT_EQ(run_as_nobody(dir, refresh_around_a_locked_folder), "");
}

TEST(IndexRunUnreadable, ASkippedSweepKeepsTheFolderRowsToo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user for the child";
    qmt::TempDir dir;
    qmt::write_file(dir / "tree/kept.txt");
    qmt::write_file(dir / "tree/gone/old.txt");
    // The file lies two levels down, so that both "locked" and "locked/sub" have folder rows to
    // keep; the scenario does the locking itself.
    qmt::write_file(dir / "tree/locked/sub/deep.txt");
    give_to_nobody(dir);
    EXPECT_EQ(run_as_nobody(dir, refresh_after_a_folder_was_locked), "");
}
