/*
 * Checks the names offered when an entry is kept beside one of the same name, and the report on
 * what already sits at a destination. The first two tests draw names from the candidate sequence
 * through take and need no disk. The others build real entries in a temporary folder and compare
 * the chosen path or the reported fields. Symbolic links count as occupants throughout, even when
 * their target is missing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "helpers/fs_fixtures.hpp"
#include "operations/conflict.hpp"

namespace quillmoor::operations::conflict {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Ends at n names or at the first empty result, so asking for more than the sequence holds reveals
// its true length.
std::vector<std::string> take(Candidates candidates, std::size_t n) {
    std::vector<std::string> out;
    while (out.size() < n)
        if (auto name = candidates.next())
            out.push_back(*name);
        else
            break;
    return out;
}

TEST(KeepBoth, NamesSplitStemAndExtension) {
    // The split is at the last dot, so "a.b.c" gives "a.b" and ".c". A leading dot starts no
    // extension, while a trailing one is kept as the extension ".".
    struct Case {
        const char* name;
        const char* first;
    } cases[] = {
        {"report.pdf", "report (2).pdf"},
        {"notes", "notes (2)"},
        {".env", ".env (2)"},
        {"a.b.c", "a.b (2).c"},
        {"archive.tar.gz", "archive.tar (2).gz"},
        {"notes.", "notes (2)."},
        {"..", ".. (2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(take(keep_both_candidates(c.name, 5), 1).front(), c.first) << c.name;
}

TEST(KeepBoth, SequenceHasMaxNumberedNamesThenOneTimeStamped) {
    auto none = take(candidates_from("x", ".txt", 0), 10);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(std::regex_match(none[0], std::regex(R"(x \(\d{13}\)\.txt)"))) << none[0];
    // Numbering starts at 2, so 100 numbered names run from 2 to 101, and the stamped name makes
    // 101 in all.
    auto hundred = take(candidates_from("x", "", 100), 200);
    ASSERT_EQ(hundred.size(), 101u);
    EXPECT_EQ(hundred.front(), "x (2)");
    EXPECT_EQ(hundred[99], "x (101)");
}

TEST(KeepBoth, FirstFreeNameCountsEveryEntryAsTakenDanglingLinksToo) {
    testing::TempDir dir;
    write_file(dir / "report.pdf", "");
    write_file(dir / "report (2).pdf", "");
    // A check that follows links would see nothing here and wrongly offer number 3.
    fs::create_symlink("nowhere", dir / "report (3).pdf");
    EXPECT_EQ(generate_keep_both_name(dir / "report.pdf"), dir / "report (4).pdf");
    // A folder name is not split at its dot: the number goes after "2024", not before it.
    fs::create_directory(dir / "Album.2024");
    EXPECT_EQ(generate_keep_both_folder_name(dir / "Album.2024"), dir / "Album.2024 (2)");
}

TEST(KeepBoth, WithEveryNumberTakenATimeStampedNameIsFreeAndNew) {
    testing::TempDir dir;
    write_file(dir / "x", "");
    for (int n = 2; n <= 1000; ++n) write_file(dir / ("x (" + std::to_string(n) + ")"), "");
    auto first = generate_keep_both_name(dir / "x");
    EXPECT_TRUE(std::regex_match(fs::path(first).filename().string(), std::regex(R"(x \(\d{13}\))"))) << first;
    EXPECT_FALSE(testing::exists_no_follow(first));
    // Taking the first stamped name forces the second call to find another, however soon it comes.
    write_file(first, "taken now");
    auto second = generate_keep_both_name(dir / "x");
    EXPECT_NE(second, first);
    EXPECT_FALSE(testing::exists_no_follow(second));
}

TEST(CheckConflict, ReportsWhatIsAtTheDestination) {
    testing::TempDir dir;
    write_file(dir / "src", "12345");
    EXPECT_FALSE(check_conflict(dir / "src", dir / "free"));

    fs::create_symlink(dir / "src", dir / "link");
    // The link resolves to the source, so replacing it would mean replacing the file with itself.
    auto self = check_conflict(dir / "src", dir / "link");
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->can_replace);
    EXPECT_EQ(self->source_size, 5u);

    fs::create_directory(dir / "folder");
    auto folder = check_conflict(dir / "src", dir / "folder");
    ASSERT_TRUE(folder);
    // The destination is a folder and the source a file, so this flag does not describe the
    // destination.
    EXPECT_FALSE(folder->is_folder);
    EXPECT_TRUE(folder->can_replace);

    fs::create_symlink("missing", dir / "dangling");
    EXPECT_TRUE(check_conflict(dir / "src", dir / "dangling")) << "nothing is ever written through a link";
}

} // namespace
} // namespace quillmoor::operations::conflict
