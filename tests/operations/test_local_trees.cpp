/*
 * Exercises copying, merging and moving whole folders. Most tests start from make_tree, whose
 * links would trap or break a walk that followed them, and compare summaries or single entries
 * afterwards. Moves between two file systems must copy first and remove the source later, so
 * several tests check what each side holds when an entry cannot be copied or the source cannot be
 * removed. Refusals are compared by message, which also fixes the order in which the checks are
 * made.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "helpers/fs_fixtures.hpp"
#include "operations/local/folders.hpp"
#include "operations/local/tree_copy.hpp"

namespace quillmoor::operations::local {
namespace {

namespace fs = std::filesystem;
using testing::exists_no_follow;
using testing::read_file;
using testing::write_file;

// /root/src with a file, a sub-folder, a link to a file, a dangling link,
// a link to itself and a link to its own folder (a cycle if followed).
void make_tree(const fs::path& src) {
    fs::create_directories(src / "sub");
    write_file(src / "a.txt", "a");
    write_file(src / "sub" / "b.txt", "bb");
    fs::create_symlink("a.txt", src / "to_a");
    fs::create_symlink("missing", src / "dangling");
    fs::create_symlink("self", src / "self");
    // From "sub" this leads back to the source folder, so a walk that followed it would meet "sub"
    // again and again.
    fs::create_symlink("..", src / "sub" / "up");
}

TEST(LocalTrees, CopyKeepsLinksAsLinksAndCannotLoop) {
    testing::TempDir dir;
    make_tree(dir / "src");
    auto copied = copy_folder(dir / "src", dir / "copy");
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(read_file(dir / "copy" / "sub" / "b.txt"), "bb");
    // is_symlink looks at the entry itself, so the dangling and self-referring links pass without
    // being resolved.
    for (const char* link : {"to_a", "dangling", "self", "sub/up"})
        EXPECT_TRUE(fs::is_symlink(dir / "copy" / link)) << link;
    EXPECT_EQ(fs::read_symlink(dir / "copy" / "sub" / "up"), "..");
    // Both trees contain the cycle, so summarize_tree must also finish without following links.
    EXPECT_EQ(*summarize_tree(dir / "copy"), *summarize_tree(dir / "src"));
}

TEST(LocalTrees, AFolderIsNeverCopiedOrMovedIntoItself) {
    testing::TempDir dir;
    make_tree(dir / "a");
    // "ab" begins with the same letter as "a" but lies outside it. The last check fails if
    // containment is judged by a plain string prefix.
    fs::create_directory(dir / "ab");
    fs::create_directory_symlink(dir / "a", dir / "alias");
    EXPECT_EQ(copy_folder(dir / "a", dir / "a" / "b").error(), "Cannot copy a folder into itself");
    // The path does not mention "a" inside "a"; only resolving the alias shows that the
    // destination lies within the source.
    EXPECT_EQ(copy_folder(dir / "a", dir / "alias" / "b").error(), "Cannot copy a folder into itself");
    EXPECT_EQ(move_folder(dir / "a", dir / "a" / "sub" / "x").error(), "Cannot move a folder into itself");
    // For a merge an existing destination is allowed, so the source itself must be refused
    // explicitly.
    EXPECT_EQ(merge_folder(dir / "a", dir / "a").error(), "Cannot copy a folder into itself");
    // The refusal has to come before the destination is created, or an empty "b" would remain
    // inside the source.
    EXPECT_FALSE(exists_no_follow(dir / "a" / "b"));
    EXPECT_TRUE(copy_folder(dir / "a", dir / "ab" / "a"));
}

TEST(LocalTrees, FolderChecksComeInOrder) {
    testing::TempDir dir;
    write_file(dir / "file", "");
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "there");
    // A missing source is reported first, then a source that is not a folder, and an occupied
    // destination once the source has passed.
    EXPECT_EQ(copy_folder(dir / "none", dir / "x").error(),
              "Source folder '" + (dir / "none").string() + "' not found");
    EXPECT_EQ(copy_folder(dir / "file", dir / "x").error(), "'" + (dir / "file").string() + "' is not a folder");
    EXPECT_EQ(move_folder(dir / "src", dir / "there").error(),
              "Destination '" + (dir / "there").string() + "' already exists");
}

TEST(LocalTrees, MergeEntersFoldersReplacesFilesAndKeepsTheRest) {
    testing::TempDir dir;
    make_tree(dir / "src");
    fs::create_directories(dir / "dst" / "sub");
    // This file also exists in the source and is replaced, while keep.txt exists only here and
    // must survive.
    write_file(dir / "dst" / "a.txt", "old");
    write_file(dir / "dst" / "sub" / "keep.txt", "keep");
    ASSERT_TRUE(merge_folder(dir / "src", dir / "dst"));
    EXPECT_EQ(read_file(dir / "dst" / "a.txt"), "a");
    EXPECT_EQ(read_file(dir / "dst" / "sub" / "keep.txt"), "keep");
    EXPECT_EQ(read_file(dir / "dst" / "sub" / "b.txt"), "bb");

    fs::create_directories(dir / "clash");
    // The source has a folder called "sub", and a merge must not remove a file to make room for
    // it.
    write_file(dir / "clash" / "sub", "a file where a folder goes");
    auto refused = merge_folder(dir / "src", dir / "clash");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Failed to create directory '", 0), 0u) << refused.error();
}

TEST(LocalTrees, MoveAcrossFileSystemsCopiesVerifiesAndRemoves) {
    testing::TempDir disk;
    testing::TempDir shm(testing::SHM_BASE);
    make_tree(shm / "src");
    // Taken before the move, because the source is gone afterwards and could not be compared.
    auto before = *summarize_tree(shm / "src");
    auto moved = move_folder(shm / "src", disk / "moved");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_FALSE(exists_no_follow(shm / "src"));
    EXPECT_EQ(*summarize_tree(disk / "moved"), before);
}

// No copy can take a FIFO or a socket to another file system: they stay
// where they were, with the folders that hold them, and the move says so.
TEST(LocalTrees, AMoveAcrossFileSystemsKeepsWhatItCouldNotCopy) {
    testing::TempDir disk;
    testing::TempDir shm(testing::SHM_BASE);
    make_tree(shm / "src");
    // Two levels above the FIFO show that the whole chain of folders leading to a kept entry
    // stays, not just its direct parent.
    fs::create_directories(shm / "src" / "pipes" / "deep");
    ASSERT_EQ(::mkfifo((shm / "src" / "pipes" / "deep" / "fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    auto socket_path = (shm / "src" / "sock").string();
    // sun_path is a fixed array, so the length is checked before copying. Being strictly shorter
    // also leaves a terminating zero from the zeroed structure.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // bind creates the socket entry on disk, and closing the descriptor does not remove it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(sock);

    auto moved = move_folder(shm / "src", disk / "moved");
    // Entries left behind do not make the move fail; they are listed in the result beside the new
    // path.
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->path, disk / "moved");
    auto left = moved->left_behind;
    // Sorting makes the comparison independent of the order in which the walk met the entries;
    // "pipes" comes before "sock".
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{(shm / "src" / "pipes" / "deep" / "fifo").string(), socket_path}));
    EXPECT_EQ(read_file(disk / "moved" / "sub" / "b.txt"), "bb");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(shm / "src" / "pipes" / "deep" / "fifo")));
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(shm / "src" / "sock")));
    // What was copied must be gone from the source, including "sub", which held nothing that had
    // to stay.
    EXPECT_FALSE(exists_no_follow(shm / "src" / "a.txt"));
    EXPECT_FALSE(exists_no_follow(shm / "src" / "sub"));
    EXPECT_FALSE(exists_no_follow(shm / "src" / "to_a"));
}

TEST(LocalTrees, AMoveWhoseSourceCannotBeRemovedKeepsTheCopy) {
    testing::TempDir disk;
    testing::TempDir shm(testing::SHM_BASE);
    // Only the parent will be made read-only. The file inside "src" could still be deleted, but
    // "src" itself cannot be taken out of "locked".
    fs::create_directories(shm / "locked" / "src");
    write_file(shm / "locked" / "src" / "f", "x");
    testing::give_to_unprivileged(shm.path());
    testing::give_to_unprivileged(disk.path());
    ::chmod((shm / "locked").c_str(), 0555);
    // The result is 0 for the expected message, 1 if the move succeeded and 2 for a different
    // error.
    int outcome = testing::run_unprivileged([&] {
        auto moved = move_folder(shm / "locked" / "src", disk / "moved");
        if (moved) return 1;
        // Only the start of the message is compared, because the system's reason follows it.
        auto says = fmt::format("Copied to '{}', but the original could not be removed, so there are now two copies: ",
                                (disk / "moved").string());
        return moved.error().starts_with(says) ? 0 : 2;
    });
    ::chmod((shm / "locked").c_str(), 0755);
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(read_file(disk / "moved" / "f"), "x");
    EXPECT_TRUE(exists_no_follow(shm / "locked" / "src"));
}

} // namespace
} // namespace quillmoor::operations::local
