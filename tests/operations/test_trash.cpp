/*
 * Checks moving files and folders to the system trash, and what is reported when that fails. Some
 * tests use the real trash, in an isolated home or on a mounted ext4 image, and look at the files
 * and info folders afterwards. Others hand trash_one_with a callable in place of the system trash,
 * together with a time limit, to bring about a refusal, a slow answer or an error at will.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "helpers/fs_fixtures.hpp"
#include "helpers/loop_volume.hpp"
#include "operations/local/folders.hpp"
#include "operations/local/trash.hpp"

namespace quillmoor::operations::local {
namespace {

namespace fs = std::filesystem;
using testing::exists_no_follow;
using testing::write_file;

const std::filesystem::path& trash_home() { return testing::isolated_trash_home(); }
// Initialising this constant calls the helper at program start, so the isolated trash home is set
// up before the first test runs.
const bool trash_home_ready = !trash_home().empty();

TEST(Trash, MovesAFileAndAFolderIntoTheTrashHome) {
    testing::TempDir dir;
    write_file(dir / "gone.txt", "bye");
    fs::create_directories(dir / "folder" / "inner");
    ASSERT_TRUE(trash_one(dir / "gone.txt"));
    ASSERT_TRUE(delete_folder(dir / "folder"));
    EXPECT_FALSE(exists_no_follow(dir / "gone.txt"));
    EXPECT_FALSE(exists_no_follow(dir / "folder"));
    // The trash keeps the item under files and a record of the same name plus .trashinfo under
    // info; both must be there.
    EXPECT_TRUE(fs::exists(trash_home() / "Trash" / "files" / "gone.txt"));
    EXPECT_TRUE(fs::exists(trash_home() / "Trash" / "info" / "gone.txt.trashinfo"));
    EXPECT_TRUE(fs::is_directory(trash_home() / "Trash" / "files" / "folder" / "inner"));
}

// A full volume: GIO creates the info file but cannot fill it, then moves
// the file anyway. (GIO refuses to trash on tmpfs, so an ext4 image.)
TEST(Trash, AFileWhoseInfoCannotBeWrittenIsPutBackAndReported) {
    testing::TempDir dir;
    testing::LoopVolume stick(dir.path(), "stick");
    if (!stick.mount()) {
        GTEST_SKIP() << "no loop mounts here (needs root)";
    }
    const auto& volume = stick.mount_point();
    write_file(volume / "first.txt", "makes the volume's Trash folders");
    // Trashed while there is still room, so that the volume's trash folders already exist when the
    // disk is full.
    ASSERT_TRUE(trash_one(volume / "first.txt"));
    write_file(volume / "kept.txt", "stays");
    // Filled only after kept.txt is written, since the file itself needs space.
    stick.fill();

    auto trashed = trash_one(volume / "kept.txt");
    ASSERT_FALSE(trashed);
    EXPECT_NE(trashed.error().find("it was left in place"), std::string::npos) << trashed.error();
    EXPECT_TRUE(exists_no_follow(volume / "kept.txt"));
    // Items from this volume go to a trash folder at its own top, named after the user id, and not
    // to the trash home.
    auto trash = volume / (".Trash-" + std::to_string(::getuid()));
    EXPECT_FALSE(exists_no_follow(trash / "files" / "kept.txt"));
    EXPECT_FALSE(exists_no_follow(trash / "info" / "kept.txt.trashinfo"));
    // Undoing the failed move clears away the record of kept.txt but must not touch that of the
    // earlier file.
    EXPECT_TRUE(exists_no_follow(trash / "info" / "first.txt.trashinfo"));
}

TEST(Trash, RefusesAtOnceUnderAParentWithoutWriteBits) {
    testing::TempDir dir;
    fs::create_directory(dir / "ro");
    write_file(dir / "ro" / "f", "");
    ::chmod((dir / "ro").c_str(), 0555);
    // Atomic because the callable may run on a thread other than the test's.
    std::atomic<bool> called{false};
    auto refused = trash_one_with(
        dir / "ro" / "f",
        [&](const std::string&) -> support::Result<void> {
            called = true;
            return {};
        },
        std::chrono::seconds(1));
    ::chmod((dir / "ro").c_str(), 0755);
    // The write bits are restored before this check, which can leave the test early, so the
    // temporary folder can be cleaned up either way.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Failed to move '" + (dir / "ro" / "f").string() + "' to trash: its parent directory is not writable");
    EXPECT_FALSE(called);
}

TEST(Trash, ASlowTrashIsGivenUpOnAndAFailedAnswerIsReported) {
    // The callable sleeps 1.5 s against a limit of 1 s. The path need not exist: the callable
    // alone decides the outcome, and a missing parent is not reported as unwritable.
    auto slow = trash_one_with(
        "/x/y",
        [](const std::string&) -> support::Result<void> {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return {};
        },
        std::chrono::seconds(1));
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), "Failed to move '/x/y' to trash: the system trash did not respond within 1s");

    auto failed = trash_one_with(
        "/x/y",
        [](const std::string&) -> support::Result<void> {
            return std::unexpected(support::make_error(support::ErrorKind::Io, "no trash here"));
        },
        std::chrono::seconds(1));
    EXPECT_EQ(failed.error(), "Failed to move '/x/y' to trash: no trash here");
}

TEST(Trash, ConfirmReportsAMissingItemAsAFailure) {
    testing::TempDir dir;
    // This call reports failure in the fields of its result, success and error, where trash_one
    // returns an error value.
    auto missing = trash_and_confirm(dir / "never-there");
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(missing.error);
    write_file(dir / "here", "");
    EXPECT_TRUE(trash_and_confirm(dir / "here").success);
}

} // namespace
} // namespace quillmoor::operations::local
