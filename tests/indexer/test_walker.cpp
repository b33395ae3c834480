/*
 * Runs the directory walker over real trees, mostly built in temporary folders, and checks its
 * chunks, entries, directories and skip counters. The walk fixture collects a whole walk into one
 * record, which most tests then compare with the tree they wrote. The tests for cancelling and for
 * a failing handler call DirectoryWalker themselves, because the fixture does not cancel and its
 * handler always succeeds. Where several names or paths are compared as a list, they are sorted
 * first, so the order of the walk does not matter.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/temp_dir.hpp"
#include "indexer/walker/walker.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor::indexer::walker;
using quillmoor::testing::TempDir;
using quillmoor::testing::walk;
using quillmoor::testing::write_file;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> directory_paths(const WalkOutcome& outcome) {
    std::vector<std::string> paths;
    for (const auto& dir : outcome.directories) paths.push_back(dir.path);
    std::ranges::sort(paths);
    return paths;
}

// Sorting goes by byte value, which puts names starting with a non-ASCII letter last. Equal names
// from different folders are kept, so a test can expect the same name twice.
std::vector<std::string> file_names(const quillmoor::testing::WalkRecord& record) {
    std::vector<std::string> names;
    for (const auto& file : record.files) names.push_back(file.name);
    std::ranges::sort(names);
    return names;
}

} // namespace

// The cases sit on the edges of the chunk size: no files means no call of the handler at all, 1000
// files give one full chunk with no empty one after it, and 1001 leave a last chunk of one.
TEST(Walker, HandsFilesOverInChunksOfAThousand) {
    struct Case {
        std::size_t files;
        std::vector<std::size_t> chunks;
    } cases[] = {{0, {}}, {1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}}};
    for (const auto& c : cases) {
        TempDir dir;
        quillmoor::testing::make_files(dir.path(), c.files);
        auto record = walk(dir.path());
        ASSERT_TRUE(record.result) << c.files;
        EXPECT_EQ(record.chunk_sizes, c.chunks) << c.files;
        EXPECT_EQ(record.result->files_delivered, c.files);
        EXPECT_TRUE(record.result->directories.empty());
        EXPECT_EQ(record.result->skips.unreadable + record.result->skips.unclassified, 0u);
        // The set drops repeated paths, so a file delivered twice in place of another would make
        // it smaller than the file count.
        std::set<std::string> unique;
        for (const auto& f : record.files) unique.insert(f.path);
        EXPECT_EQ(unique.size(), c.files) << "every file exactly once";
    }
}

TEST(Walker, CollectsNestedDirectoriesAndTheirFiles) {
    TempDir dir;
    write_file(dir / "top.txt", "12345");
    write_file(dir / "sub/mid.txt");
    write_file(dir / "sub/deeper/low.TXT");
    fs::create_directories(dir / "empty");
    auto record = walk(dir.path());
    ASSERT_TRUE(record.result);
    auto root = dir.path().string();
    // The root itself is not in the list, while a folder without files is.
    EXPECT_EQ(directory_paths(*record.result),
              (std::vector<std::string>{root + "/empty", root + "/sub", root + "/sub/deeper"}));
    auto* top = find_file(record, "top.txt");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->path, root + "/top.txt");
    EXPECT_EQ(top->size, 5u);
    EXPECT_EQ(top->extension, "txt");
    EXPECT_FALSE(top->is_hidden || top->is_bundle);
    // The extension is lower-cased, but name and path keep the spelling found on disk.
    EXPECT_EQ(find_file(record, "low.TXT")->extension, "txt");
    EXPECT_EQ(find_file(record, "low.TXT")->path, root + "/sub/deeper/low.TXT");
}

TEST(Walker, RootWithTrailingSlashGivesCleanPaths) {
    TempDir dir;
    write_file(dir / "a.txt");
    // Plain joining of this root and the name would give a double slash before a.txt.
    auto record = walk(dir.path().string() + "/");
    ASSERT_EQ(record.files.size(), 1u);
    EXPECT_EQ(record.files[0].path, dir.path().string() + "/a.txt");
}

TEST(Walker, HiddenNamesFollowTheSetting) {
    TempDir dir;
    write_file(dir / ".dotfile");
    write_file(dir / ".hidden-dir/inside.txt");
    write_file(dir / "shown.txt");
    // With the setting off, inside.txt is left out too although its own name is not hidden,
    // because its folder is not entered.
    auto without = walk(dir.path(), {}, false);
    EXPECT_EQ(file_names(without), std::vector<std::string>{"shown.txt"});
    EXPECT_TRUE(without.result->directories.empty());

    auto with = walk(dir.path(), {}, true);
    EXPECT_EQ(file_names(with), (std::vector<std::string>{".dotfile", "inside.txt", "shown.txt"}));
    EXPECT_TRUE(find_file(with, ".dotfile")->is_hidden);
    // The leading dot of a hidden name does not start an extension, so there is none, which
    // differs from the empty extension of a name that ends with a dot.
    EXPECT_FALSE(find_file(with, ".dotfile")->extension.has_value());
    EXPECT_EQ(with.result->directories.size(), 1u);
}

TEST(Walker, ABundleIsOneEntryWithNothingBelowIt) {
    TempDir dir;
    // The upper-case suffix shows that bundles are recognised regardless of case. The two files
    // hold ten bytes, yet the bundle is reported with size 0, and neither it nor Contents appears
    // among the directories.
    write_file(dir / "Tool.APP/Contents/Info.plist", "data");
    write_file(dir / "Tool.APP/Contents/MacOS/tool", "binary");
    auto record = walk(dir.path());
    ASSERT_TRUE(record.result);
    ASSERT_EQ(record.files.size(), 1u);
    const auto& bundle = record.files[0];
    EXPECT_EQ(bundle.name, "Tool.APP");
    EXPECT_EQ(bundle.extension, "app");
    EXPECT_EQ(bundle.size, 0u);
    EXPECT_TRUE(bundle.is_bundle);
    EXPECT_TRUE(record.result->directories.empty());
}

TEST(Walker, LinksPipesAndOddNames) {
    TempDir dir;
    write_file(dir / "target.bin", "0123456789");
    write_file(dir / "folder/inner.txt");
    fs::create_symlink(dir / "target.bin", dir / "link-to-file");
    fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
    // The dangling link, the link to itself and the pipe are left out of the files and
    // directories, and they raise none of the three skip counters checked below.
    fs::create_symlink(dir / "missing", dir / "link-to-nothing");
    fs::create_symlink(dir / "loop", dir / "loop");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    write_file(dir / "back\\slash.txt");
    write_file(dir / "Été.PDF");
    write_file(dir / "ends-with-dot.");
    // The bytes 0xff and 0xfe cannot occur in UTF-8. The bad file and the bad folder count once
    // each, which gives the 2 invalid names; the file inside the bad folder is not reached and
    // adds nothing.
    write_file(dir / "bad\xff.txt");
    write_file(dir / "bad\xfe-dir/hidden-by-name.txt");

    auto record = walk(dir.path());
    ASSERT_TRUE(record.result);
    EXPECT_EQ(file_names(record), (std::vector<std::string>{"back\\slash.txt", "ends-with-dot.", "inner.txt",
                                                            "link-to-file", "target.bin", "Été.PDF"}));
    auto* link = find_file(record, "link-to-file");
    // A link to a file takes the size of its target, ten bytes here, but keeps its own name and
    // path.
    EXPECT_EQ(link->size, 10u);
    EXPECT_EQ(link->path, dir.path().string() + "/link-to-file");
    EXPECT_FALSE(link->extension.has_value());
    EXPECT_EQ(find_file(record, "back\\slash.txt")->path, dir.path().string() + "/back\\slash.txt");
    EXPECT_EQ(find_file(record, "Été.PDF")->extension, "pdf");
    EXPECT_EQ(find_file(record, "ends-with-dot.")->extension, "");
    // The link to a folder stays a folder, as the watcher records it, and is not walked into.
    EXPECT_EQ(directory_paths(*record.result),
              (std::vector<std::string>{dir.path().string() + "/folder", dir.path().string() + "/link-to-folder"}));
    const auto& skips = record.result->skips;
    EXPECT_EQ(skips.invalid_names, 2u);
    EXPECT_EQ(skips.unreadable, 0u);
    EXPECT_EQ(skips.unclassified, 0u);
}

TEST(Walker, ModificationTimesBeforeNineteenSeventyBecomeZero) {
    TempDir dir;
    write_file(dir / "old.txt");
    write_file(dir / "new.txt");
    // One day before 1970 is stored as 0, while the later time of the other file passes through
    // unchanged.
    quillmoor::testing::set_mtime(dir / "old.txt", -86400);
    quillmoor::testing::set_mtime(dir / "new.txt", 1700000000);
    auto record = walk(dir.path());
    EXPECT_EQ(find_file(record, "old.txt")->modified_at, 0);
    EXPECT_EQ(find_file(record, "new.txt")->modified_at, 1700000000);
}

TEST(Walker, IgnorePatternsExcludeEntriesAndWhatIsBelowThem) {
    TempDir dir;
    write_file(dir / "node_modules/pkg/index.js");
    write_file(dir / "app/node_modules/dep.js");
    write_file(dir / "app/main.js");
    write_file(dir / "debug.log");
    write_file(dir / "app/trace.log");
    write_file(dir / "top.txt");
    write_file(dir / "app/top.txt");
    write_file(dir / ".gitignore", "main.js\n");
    write_file(dir / "app/.gitignore", "*\n");
    // A name without a slash matches at every depth here and takes its whole subtree with it,
    // while the leading slash ties top.txt to the root, so app/top.txt stays. The malformed
    // pattern must not disable those around it. The .gitignore files have no effect: main.js is
    // listed although both of them would exclude it.
    auto record = walk(dir.path(), {"node_modules", "[unclosed", "*.log", "/top.txt"}, true);
    ASSERT_TRUE(record.result);
    EXPECT_EQ(file_names(record), (std::vector<std::string>{".gitignore", ".gitignore", "main.js", "top.txt"}));
    EXPECT_EQ(find_file(record, "top.txt")->path, dir.path().string() + "/app/top.txt");
    EXPECT_EQ(directory_paths(*record.result), std::vector<std::string>{dir.path().string() + "/app"});
}

TEST(Walker, CancellingStopsAfterTheChunksAlreadyHandedOver) {
    TempDir dir;
    quillmoor::testing::make_files(dir.path(), 2500);
    DirectoryWalker walker({}, false);
    bool cancelled = false;
    std::vector<std::size_t> chunks;
    // The flag is set while the first chunk is being handled, so the walk must notice it before
    // handing over a second one. It then ends with a normal result that counts the 1000 files
    // delivered, not the 2500 present.
    auto handler = [&](std::vector<FileEntry> chunk) -> std::expected<void, std::string> {
        chunks.push_back(chunk.size());
        cancelled = true;
        return {};
    };
    auto result = walker.walk_chunked(dir.path().string(), CHUNK_SIZE, handler, [&] { return cancelled; });
    ASSERT_TRUE(result) << "cancellation is not an error";
    EXPECT_EQ(chunks, std::vector<std::size_t>{1000});
    EXPECT_EQ(result->files_delivered, 1000u);
}

TEST(Walker, AFailingHandlerEndsTheWalkWithItsText) {
    TempDir dir;
    // The 5000 files would fill five chunks and lie below the root, so the error from the second
    // call has to come up out of a subfolder and stop the three remaining calls.
    quillmoor::testing::make_files(dir / "many", 5000);
    DirectoryWalker walker({}, false);
    int calls = 0;
    auto handler = [&](std::vector<FileEntry>) -> std::expected<void, std::string> {
        if (++calls == 2) return std::unexpected("disk full");
        return {};
    };
    auto result = walker.walk_chunked(dir.path().string(), CHUNK_SIZE, handler, [] { return false; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "disk full");
    EXPECT_EQ(calls, 2);
}

TEST(Walker, PseudoFileSystemsAreNotWalked) {
    // Such a root gives a successful but empty result, not an error.
    auto record = walk("/proc");
    ASSERT_TRUE(record.result);
    EXPECT_TRUE(record.files.empty());
    EXPECT_TRUE(record.result->directories.empty());
}

TEST(Walker, AMountedFileSystemInsideTheTreeIsNotEntered) {
    TempDir dir;
    write_file(dir / "outside.txt");
    fs::create_directories(dir / "mounted");
    if (::mount("none", (dir / "mounted").c_str(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    // Being declared after the temporary folder, this guard is destroyed first, so the mount is
    // gone before the folder is. It also runs when a test ends early, and the lazy detach works
    // even if the mount is still busy.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir / "mounted"};
    // Written after the mount, so the file lies on the tmpfs and not in the folder beneath it.
    write_file(dir / "mounted/inside.txt");
    auto record = walk(dir.path());
    EXPECT_EQ(file_names(record), std::vector<std::string>{"outside.txt"});
    // The mount point is not even listed as a directory.
    EXPECT_TRUE(record.result->directories.empty());
}

// A root that does not exist still yields a result; only the counter shows that nothing could be
// read.
TEST(Walker, AMissingRootIsCountedUnreadable) {
    TempDir dir;
    auto record = walk(dir / "absent");
    ASSERT_TRUE(record.result);
    EXPECT_EQ(record.result->skips.unreadable, 1u);
    EXPECT_TRUE(record.files.empty());
}
