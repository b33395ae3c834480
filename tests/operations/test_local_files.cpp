/*
 * Exercises the single-entry operations on local disks: name validation, same-entry checks,
 * copying, moving, creating and renaming. Besides the results, the tests look at what remains
 * after a failure: the old target, the source and any partial file. Failures are provoked for
 * real, with a file-size limit set in a forked child or with a folder that an unprivileged process
 * may not write to. Partial copies carry the process id of their maker in their name, which links
 * the killed copy to the cleaner that later removes its remains.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>

#include <fcntl.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/fs_fixtures.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/file_transfer.hpp"
#include "operations/local/filename.hpp"
#include "operations/local/folders.hpp"
#include "operations/local/partial_copies.hpp"
#include "platform/sys_process.hpp"

namespace quillmoor::operations::local {
namespace {

namespace fs = std::filesystem;
using testing::exists_no_follow;
using testing::read_file;
using testing::write_file;

TEST(LocalNames, ValidateFilenameAppliesTheRulesInOrder) {
    // One hundred three-byte characters make 300 bytes, so this name is refused only if the limit
    // of 255 counts bytes and not characters.
    std::string three_byte;
    for (int i = 0; i < 100; ++i) three_byte += "\xE2\x82\xAC";
    // A null error means the name is accepted. "x|y/z" is reported for its slash although the bar
    // comes first, so the position in the name does not decide the message. The explicit length 3
    // keeps the NUL inside the string; without it the name would end after "a".
    struct Case {
        std::string name;
        const char* error;
    } cases[] = {
        {std::string(255, 'a'), nullptr},
        {std::string(256, 'a'), "Filename cannot exceed 255 characters"},
        {three_byte, "Filename cannot exceed 255 characters"},
        {"", "Filename cannot be empty"},
        {"..", "Filename cannot be '.' or '..'"},
        {" lead", "Filename cannot start or end with a space"},
        {"trail ", "Filename cannot start or end with a space"},
        {"a:b", "Filename cannot contain ':'"},
        {"x|y/z", "Filename cannot contain '/'"},
        {".hidden", nullptr},
        {"...", nullptr},
        {"tab\there", nullptr},
        {std::string("a\0b", 3), "Filename cannot contain a NUL character"},
    };
    for (const auto& c : cases) {
        auto valid = validate_filename(c.name);
        if (!c.error)
            EXPECT_TRUE(valid) << c.name;
        else
            EXPECT_EQ(valid ? "" : valid.error(), c.error) << c.name;
    }
}

TEST(LocalEntries, SameEntryByComponentsOrByInode) {
    testing::TempDir dir;
    std::string file = dir / "b";
    write_file(file, "x");
    fs::create_symlink(file, dir / "link");
    // These paths need not exist: repeated slashes, a trailing slash and "." components drop out
    // of the comparison.
    EXPECT_TRUE(is_same_entry("/a/b", "/a//b/"));
    EXPECT_TRUE(is_same_entry("/a/./b", "/a/b"));
    // The spellings differ, so only the inode reached through the link can make these equal.
    EXPECT_TRUE(is_same_entry(dir / "link", file));
    EXPECT_FALSE(is_same_entry(dir / "missing", file));
    // Neither path can be looked up, and two failed lookups must not pass for a match.
    EXPECT_FALSE(is_same_entry("/nowhere/x", "/nowhere/y"));
}

class LocalFileCopy : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path(const char* name) { return dir / name; }
};

TEST_F(LocalFileCopy, CopiesBytesModeAndTimesAndRefusesAnExistingTargetWhenAskedTo) {
    write_file(path("src"), "hello");
    ::chmod(path("src").c_str(), 0640);
    // utimensat takes the access time first and the modification time second. Only the whole
    // seconds of the second one are compared below.
    struct timespec old_times[2] = {{1'000'000'000, 0}, {1'200'000'000, 500}};
    ::utimensat(AT_FDCWD, path("src").c_str(), old_times, 0);
    ASSERT_TRUE(copy_file(path("src"), path("dst"), ExistingTarget::Fail));
    EXPECT_EQ(read_file(path("dst")), "hello");
    struct stat st {};
    ::stat(path("dst").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'200'000'000);

    // The same occupied target is tried both ways: Fail must leave its bytes alone, then Replace
    // must swap them for the source's.
    write_file(path("other"), "keep me");
    auto refused = copy_file(path("src"), path("other"), ExistingTarget::Fail);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("Failed to copy '"), std::string::npos);
    EXPECT_EQ(read_file(path("other")), "keep me");
    ASSERT_TRUE(copy_file(path("src"), path("other"), ExistingTarget::Replace));
    EXPECT_EQ(read_file(path("other")), "hello");
}

TEST_F(LocalFileCopy, ASymbolicLinkIsCopiedAsALinkAndNothingIsWrittenThroughOne) {
    write_file(path("target"), "precious");
    // The link text is relative, and the copy must carry that same text, not a resolved path or
    // the bytes of the file it leads to.
    fs::create_symlink("target", path("link"));
    ASSERT_TRUE(copy_file(path("link"), path("copy"), ExistingTarget::Fail));
    EXPECT_TRUE(fs::is_symlink(path("copy")));
    EXPECT_EQ(fs::read_symlink(path("copy")), "target");

    // The link itself occupies the target name, so the copy has to fail instead of following it
    // and overwriting the file behind it.
    fs::create_symlink("target", path("trap"));
    write_file(path("new"), "attacker");
    EXPECT_FALSE(copy_file(path("new"), path("trap"), ExistingTarget::Fail));
    EXPECT_EQ(read_file(path("target")), "precious");
}

// A replace that fails part-way through the new content leaves the old file
// whole and no partial file behind.
TEST_F(LocalFileCopy, AReplaceThatFailsHalfwayLeavesTheOldFile) {
    write_file(path("big"), std::string(1 << 20, 'n'));
    write_file(path("old"), "old content");
    // The size limit applies to a whole process, so it is set in a child and cannot disturb the
    // test run.
    pid_t child = ::fork();
    if (child == 0) {
        // With the signal ignored, a write beyond the limit returns an error instead of killing
        // the child, so copy_file gets the chance to tidy up.
        std::signal(SIGXFSZ, SIG_IGN);
        // The source is 1 MiB and the limit 64 KiB, so the failure comes after some content has
        // been written.
        struct rlimit limit {
            64 * 1024, 64 * 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(copy_file(path("big"), path("old"), ExistingTarget::Replace) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy should have failed";
    EXPECT_EQ(read_file(path("old")), "old content");
    // The full listing would show a leftover partial file under whatever name it had.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"big", "old"}));
}

// A copy killed part-way (here by its file-size limit) leaves nothing under
// the final name, only a partial name that the start-up cleaner removes
// once the copying process is gone.
TEST_F(LocalFileCopy, ACopyKilledHalfwayLeavesOnlyAPartialThatTheCleanerRemoves) {
    write_file(path("big"), std::string(1 << 20, 'n'));
    ::chmod(path("big").c_str(), 0644);
    fs::create_directory(path("into"));
    pid_t child = ::fork();
    if (child == 0) {
        // The signal keeps its default action here, so the write that passes 64 KiB ends the child
        // at once and no cleanup code can run.
        struct rlimit limit {
            64 * 1024, 64 * 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)copy_file(path("big"), path("into/big"), ExistingTarget::Fail);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy should have been killed";
    EXPECT_FALSE(exists_no_follow(path("into/big")));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(path("into"))) left.push_back(e.path().filename());
    ASSERT_EQ(left.size(), 1u);
    // The name yields the id of the child, which waitpid has already reaped, so the owner no
    // longer runs when the cleaner looks.
    EXPECT_EQ(partial_copy_owner(left[0]), static_cast<std::uint32_t>(child));

    // The cleaner is given the parent folder, yet it must find the partial file inside "into" and
    // return its full path. The ordinary file "big" has to survive the sweep.
    EXPECT_EQ(remove_stale_partial_copies(dir.path()), std::vector<std::string>{path("into/") + left[0]});
    EXPECT_TRUE(fs::is_empty(path("into")));
    EXPECT_EQ(read_file(path("big")).size(), 1u << 20);
}

TEST(PartialCopies, OnlyOurOwnNamesCountAsPartialCopies) {
    // A name counts only with a leading dot, the marker, a decimal process id and a second number
    // with nothing after it. The id 99999999999 does not fit in 32 bits and is refused. The substr
    // calls cut off the folder, such as the five characters of "/a/b/". The name of 250 characters
    // leaves too little room below 255 for the whole marker, yet the partial name made from it
    // must still be recognised.
    struct Case {
        std::string name;
        std::optional<std::uint32_t> owner;
    } cases[] = {
        {".photo.jpg.quillmoor-part-4321-7", 4321},
        {".quillmoor-part-99-1", 99},
        {partial_name_beside("/a/b/report.pdf").substr(5), platform::sys::current_pid()},
        {partial_name_beside("/a/" + std::string(250, 'x')).substr(3), platform::sys::current_pid()},
        {"photo.jpg.quillmoor-part-4321-7", std::nullopt},
        {".photo.jpg.quillmoor-part-4321", std::nullopt},
        {".photo.jpg.quillmoor-part-43a1-7", std::nullopt},
        {".photo.jpg.quillmoor-part-4321-7.bak", std::nullopt},
        {".quillmoor-rename-12", std::nullopt},
        {".photo.jpg.quillmoor-part-99999999999-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(partial_copy_owner(c.name), c.owner) << c.name;
}

TEST(LocalFileMove, AcrossFileSystemsCopiesChecksThenRemovesTheSource) {
    testing::TempDir disk;
    // A rename cannot cross file systems, so a second base folder makes move_file take its
    // copy-and-remove path.
    testing::TempDir shm(testing::SHM_BASE);
    write_file(shm / "a.txt", "moving");
    ASSERT_TRUE(move_file(shm / "a.txt", disk / "a.txt", ExistingTarget::Fail));
    EXPECT_EQ(read_file(disk / "a.txt"), "moving");
    EXPECT_FALSE(exists_no_follow(shm / "a.txt"));

    write_file(shm / "b.txt", "new");
    write_file(disk / "b.txt", "old");
    // A refused move must leave both sides as they were: the old target and the source that was to
    // replace it.
    auto refused = move_file(shm / "b.txt", disk / "b.txt", ExistingTarget::Fail);
    ASSERT_FALSE(refused);
    EXPECT_EQ(read_file(disk / "b.txt"), "old");
    EXPECT_EQ(read_file(shm / "b.txt"), "new");
}

TEST(LocalFileMove, ASourceThatCannotBeRemovedLeavesTheCompleteCopy) {
    testing::TempDir disk;
    testing::TempDir shm(testing::SHM_BASE);
    // Removing a file needs write permission on its folder, not on the file. Mode 0555 therefore
    // lets the source be read and copied but not deleted.
    std::string source_dir = shm / "locked";
    fs::create_directory(source_dir);
    write_file(source_dir + "/a.txt", "data");
    testing::give_to_unprivileged(shm.path());
    testing::give_to_unprivileged(disk.path());
    ::chmod(source_dir.c_str(), 0555);
    // Root ignores permission bits, so the move runs unprivileged. The result is 0 for a failure
    // at the removal stage, 1 if the move succeeded and 2 for a failure at another stage.
    int stage = testing::run_unprivileged([&] {
        auto moved = move_file(source_dir + "/a.txt", disk / "a.txt", ExistingTarget::Fail);
        if (moved) return 1;
        return moved.error().stage == MoveFailure::Stage::RemoveSource ? 0 : 2;
    });
    EXPECT_EQ(stage, 0);
    // The finished copy is not rolled back, so the data exists on both sides after this failure.
    EXPECT_EQ(read_file(disk / "a.txt"), "data");
    EXPECT_EQ(read_file(source_dir + "/a.txt"), "data");
    ::chmod(source_dir.c_str(), 0755);
}

TEST(LocalFolders, CreateAndRenameKeepWhatIsThere) {
    testing::TempDir dir;
    write_file(dir / "taken", "");
    auto made = create_folder(dir.path(), "new");
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_EQ(create_folder(dir.path(), "taken").error(), "'taken' already exists");
    // The message is the one validate_filename gives, so the name rules also guard folder
    // creation.
    EXPECT_EQ(create_folder(dir.path(), "a:b").error(), "Filename cannot contain ':'");

    write_file(dir / "one", "1");
    auto refused = rename_file(dir / "one", "taken", platform::sys::RenameMode::NoReplace);
    ASSERT_FALSE(refused);
    // rfind with position 0 matches only at the start, so this compares the prefix and leaves the
    // system's reason open.
    EXPECT_EQ(refused.error().rfind("Failed to rename '", 0), 0u);
    EXPECT_EQ(read_file(dir / "one"), "1");
    // The new name is a bare name within the same folder, and the result is the full path.
    EXPECT_EQ(*rename_file(dir / "one", "two", platform::sys::RenameMode::NoReplace), dir / "two");
}

} // namespace
} // namespace quillmoor::operations::local
