/*
 * Checks the folder that holds preview copies, the names given to those copies and the cleanup
 * that deletes them. The folder lies below a data folder the caller chooses and is made on demand.
 * Names are computed from their inputs, so asking again for an unchanged source gives the same
 * name. Cleanup takes the data folder and a list of paths, and returns how many files it removed.
 */
#include "previews/files/preview_dir.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"

namespace {

namespace files = quillmoor::previews::files;
namespace fs = std::filesystem;
using quillmoor::testing::TempDir;

TEST(PreviewDir, IsCreatedOnFirstUseAndReusedAfter) {
    TempDir dir;
    // Nothing here makes "data" first, so the call has to create both levels.
    auto first = files::get_preview_temp_dir(dir / "data");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, (dir / "data" / "preview-temp").string());
    EXPECT_TRUE(fs::is_directory(*first));
    EXPECT_EQ(files::get_preview_temp_dir(dir / "data"), first);

    // A plain file cannot hold a subfolder; the failure comes back as an error value and not as an
    // exception.
    std::ofstream(dir / "blocker") << "a file where the data folder should be";
    auto refused = files::get_preview_temp_dir(dir / "blocker");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Cannot create preview temp dir: ")) << refused.error();
}

TEST(PreviewDir, CopyNamesDependOnTheSourceTheRemoteIdTheVersionAndTheExtensionOnly) {
    files::CopyVersion v{100, 1700000000};
    auto pdf_a = files::deterministic_temp_name(7, "id:abc", v, "a.pdf");
    // The base name of the source has no part in the result, just its extension.
    EXPECT_EQ(pdf_a, files::deterministic_temp_name(7, "id:abc", v, "b.pdf"));
    auto txt_a = files::deterministic_temp_name(7, "id:abc", v, "a.txt");
    // Cutting the three extension letters leaves equal stems, so the extension is appended and
    // does not change the part before it.
    EXPECT_EQ(pdf_a.substr(0, pdf_a.size() - 3), txt_a.substr(0, txt_a.size() - 3));
    EXPECT_NE(pdf_a, files::deterministic_temp_name(8, "id:abc", v, "a.pdf"));
    EXPECT_NE(pdf_a, files::deterministic_temp_name(7, "id:abd", v, "a.pdf"));
    // A rewritten file is another copy: a new size or a new modification time.
    EXPECT_NE(pdf_a, files::deterministic_temp_name(7, "id:abc", {101, 1700000000}, "a.pdf"));
    EXPECT_NE(pdf_a, files::deterministic_temp_name(7, "id:abc", {100, 1700000001}, "a.pdf"));
    // Prefix 8, then 16 characters from the inputs, then ".pdf" with 4: 28 in total.
    EXPECT_EQ(pdf_a.size(), std::string("preview_").size() + 16 + 4);

    struct Case {
        std::string name, extension;
    };
    // The text after the last dot of the final path component counts. A dot that starts the name
    // marks no extension, one at the end gives an empty one, and dots in folder names are ignored.
    for (const auto& [name, extension] : std::vector<Case>{{"archive.tar.gz", "gz"},
                                                           {".bashrc", ""},
                                                           {"README", ""},
                                                           {"name.", ""},
                                                           {"..", ""},
                                                           {"dir.d/file", ""},
                                                           {"dir/.hidden.md", "md"}})
        EXPECT_EQ(files::copy_extension(name), extension) << name;
    // Without an extension the dot is left off too, which gives 24 characters.
    EXPECT_EQ(files::deterministic_temp_name(1, "r", {}, "README").size(), std::string("preview_").size() + 16);
}

// Only files whose real location is directly in the preview folder are removed.
TEST(PreviewDir, CleanupDeletesOnlyItsOwnFiles) {
    TempDir dir;
    auto folder = fs::path(*files::get_preview_temp_dir(dir / "data"));
    auto copy = folder / "preview_0000000000000001.pdf";
    auto other = dir / "keep.txt";
    std::ofstream(copy) << "copy";
    std::ofstream(other) << "mine";
    fs::create_directory(folder / "sub");
    std::ofstream(folder / "sub" / "nested") << "nested";
    fs::create_symlink(other, folder / "link-out");

    EXPECT_EQ(files::cleanup_preview_temp_files(dir / "data", {}), 0u);
    // Of these six paths just the copy qualifies. The others are missing, outside the folder, a
    // directory, one level too deep, and a link whose target lies outside.
    auto removed = files::cleanup_preview_temp_files(
        dir / "data", {copy.string(), (folder / "missing").string(), other.string(), (folder / "sub").string(),
                       (folder / "sub" / "nested").string(), (folder / "link-out").string()});
    EXPECT_EQ(removed, 1u);
    EXPECT_FALSE(fs::exists(copy));
    // Named twice above, once directly and once through the link, and still there.
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(folder / "sub" / "nested"));
    // A data folder without a preview folder gives zero, not an error.
    EXPECT_EQ(files::cleanup_preview_temp_files(dir / "elsewhere", {other.string()}), 0u);
}

} // namespace
