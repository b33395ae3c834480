/*
 * Checks the helpers behind batch renaming, from plain text rules to renames on a real folder. The
 * first tests only compare names, the next one changes files and looks at what is left, and the
 * last turns undo entries into text and back. Errors come back as values with the wording shown to
 * the user, so the tests compare whole messages.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/fs_fixtures.hpp"
#include "operations/batch_rename/names.hpp"

namespace quillmoor::operations::batch_rename {
namespace {

namespace fs = std::filesystem;
using testing::exists_no_follow;
using testing::read_file;
using testing::write_file;

TEST(BatchRenameNames, CaseOnlyChangesAndExtensionValues) {
    EXPECT_TRUE(is_case_only_change("photo.JPG", "Photo.jpg"));
    EXPECT_FALSE(is_case_only_change("photo.jpg", "photo.jpg"));
    EXPECT_FALSE(is_case_only_change("\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"))
        << "non-ASCII letters count as a change";
    EXPECT_FALSE(is_case_only_change("a.txt", "b.txt"));

    // A trailing dot gives an empty extension, while a name with no dot, or only a leading one,
    // has none at all.
    struct Case {
        const char* name;
        std::optional<std::string> extension;
    } cases[] = {{"Archive.TAR.GZ", "gz"},
                 {"notes.", ""},
                 {".hidden", std::nullopt},
                 {"README", std::nullopt},
                 {"photo.JPG", "jpg"}};
    for (const auto& c : cases) EXPECT_EQ(extension_value(c.name), c.extension) << c.name;
}

TEST(BatchRenameNames, TheFirstInvalidNameIsReported) {
    // Two names are bad; only the earlier, 'a:b', may be named.
    std::vector<RenameInstruction> renames = {{1, "ok.txt"}, {2, "fine"}, {3, "a:b"}, {4, "c/d"}};
    EXPECT_EQ(first_invalid_name(renames), "Invalid name 'a:b': Filename cannot contain ':'");
    EXPECT_FALSE(first_invalid_name(std::vector<RenameInstruction>{{1, "x"}}));
}

TEST(BatchRenameNames, RenamesOnDiskWithoutEverReplacing) {
    testing::TempDir dir;
    // Both spellings exist side by side, which needs a file system that tells case apart.
    write_file(dir / "a.txt", "lower");
    write_file(dir / "A.txt", "upper");
    write_file(dir / "photo.JPG", "jpeg");
    write_file(dir / "b.txt", "b");

    auto case_clash = rename_on_disk(1, dir / "a.txt", "a.txt", "A.txt");
    EXPECT_EQ(case_clash.error(), "A file named 'A.txt' already exists");
    EXPECT_EQ(read_file(dir / "A.txt"), "upper");

    auto case_only = rename_on_disk(2, dir / "photo.JPG", "photo.JPG", "Photo.jpg");
    ASSERT_TRUE(case_only) << case_only.error();
    EXPECT_EQ(*case_only, dir / "Photo.jpg");
    // The number passed in appears in this intermediate name, which must be gone once the rename
    // is done.
    EXPECT_FALSE(exists_no_follow(dir / ".quillmoor-rename-2"));

    // Even a file's own unchanged name counts as taken.
    EXPECT_EQ(rename_on_disk(3, dir / "b.txt", "b.txt", "b.txt").error(), "A file named 'b.txt' already exists");
    EXPECT_EQ(rename_on_disk(3, dir / "b.txt", "b.txt", "a.txt").error(), "A file named 'a.txt' already exists");
    EXPECT_EQ(rename_on_disk(4, dir / "gone.txt", "gone.txt", "x").error(),
              "File not found: " + (dir / "gone.txt").string());
    EXPECT_EQ(*rename_on_disk(3, dir / "b.txt", "b.txt", "c.txt"), dir / "c.txt");
}

TEST(BatchRenameNames, UndoDataRoundTripsCompactly) {
    std::vector<UndoEntry> entries = {{7, "a", "b", "/d/a", "/d/b"}};
    auto text = undo_data_text(entries);
    EXPECT_EQ(text, R"([{"fileId":7,"oldName":"a","newName":"b","oldPath":"/d/a","newPath":"/d/b"}])");
    auto back = parse_undo_data(text);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].new_path, "/d/b");
    EXPECT_FALSE(parse_undo_data("{not json"));
    // Valid JSON is not enough: here the id is text and the other fields are absent.
    EXPECT_FALSE(parse_undo_data(R"([{"fileId":"x"}])"));
}

} // namespace
} // namespace quillmoor::operations::batch_rename
