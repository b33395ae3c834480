#include "previews/text/text_preview.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"

namespace {

using quillmoor::previews::text::read_text_file_preview;
using quillmoor::testing::TempDir;

const std::string FFFD = "\xEF\xBF\xBD";

std::string write_file(const TempDir& dir, const std::string& name, const std::string& bytes) {
    auto path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(TextPreview, ReadsWholeFilesUpToTheLimitAndCutsLargerOnes) {
    TempDir dir;
    std::string mib(1'048'576, 'x');
    auto exact = write_file(dir, "exact.txt", mib);
    auto larger = write_file(dir, "larger.txt", mib + "y");
    auto empty = write_file(dir, "empty.txt", "");

    auto whole = read_text_file_preview(exact, std::nullopt);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_FALSE(whole->truncated);
    EXPECT_EQ(whole->content.size(), mib.size());

    auto cut = read_text_file_preview(larger, std::nullopt);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(cut->content, mib);
    EXPECT_EQ(cut->total_size, mib.size() + 1);

    auto nothing = read_text_file_preview(empty, std::nullopt);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->content, "");
    EXPECT_FALSE(nothing->truncated);
    EXPECT_EQ(nothing->total_size, 0u);

    auto zero = read_text_file_preview(larger, 0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->content, "");
    EXPECT_TRUE(zero->truncated);
    EXPECT_EQ(zero->total_size, mib.size() + 1);
}

TEST(TextPreview, DecodesWithReplacementAndKeepsEverythingElse) {
    TempDir dir;
    auto mixed = write_file(dir, "mixed.txt", "\xEF\xBB\xBFline\r\nbad\xFFgood");
    auto euro = write_file(dir, "euro.txt", "price \xE2\x82\xAC");

    auto decoded = read_text_file_preview(mixed, std::nullopt);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->content, "\xEF\xBB\xBFline\r\nbad" + FFFD + "good");

    auto cut = read_text_file_preview(euro, 8); // the limit falls inside the euro sign
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->content, "price " + FFFD);
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(nlohmann::ordered_json(*cut).dump(),
              R"({"content":"price )" + FFFD + R"(","truncated":true,"totalSize":9})");
}

TEST(TextPreview, NamesMissingFilesAndUnreadablePaths) {
    TempDir dir;
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_EQ(read_text_file_preview((dir / "missing.txt").string(), std::nullopt).error(), "File not found");
    EXPECT_EQ(read_text_file_preview((dir / "dangling").string(), std::nullopt).error(), "File not found");
    EXPECT_EQ(read_text_file_preview(dir.path().string(), std::nullopt).error(),
              "Cannot read file: Is a directory (os error 21)");
}

} // namespace
