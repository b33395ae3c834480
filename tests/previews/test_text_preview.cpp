/*
 * Checks read_text_file_preview on real files in a fresh temporary folder: how much is read, what
 * becomes of bytes that are no UTF-8, how large the answer grows as JSON, and which error text a
 * failed read gives. Each test writes its files first, then calls the function with a byte limit
 * or with nullopt for the default of 1 MiB, and compares the result. The JSON form is dumped as
 * well, because escapes make it longer than the content it carries.
 */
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
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before a
    // caller reads the path.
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

    // Zero is a limit in its own right and does not fall back to the default: no content, but
    // still the full size and the cut flag.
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

    // "price " takes 6 bytes and the sign 3, so 8 leaves two bytes of it, which become one
    // replacement. The content is then 9 bytes, more than the limit, which counts bytes read.
    auto cut = read_text_file_preview(euro, 8); // the limit falls inside the euro sign
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->content, "price " + FFFD);
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(nlohmann::ordered_json(*cut).dump(),
              R"({"content":"price )" + FFFD + R"(","truncated":true,"totalSize":9})");
}

// A sparse file reads as NULs, each written "\u0000", and bytes that are no
// UTF-8 each become a three-byte replacement: the content is cut where its
// JSON passes twice the limit, and the answer says it was cut. Line ends and
// quotes, at most two bytes each, always fit.
TEST(TextPreview, TheWrittenAnswerStaysWithinTwiceTheLimit) {
    TempDir dir;
    auto sparse = (dir / "sparse.txt").string();
    std::ofstream(sparse).close();
    // Grows the file to 4 MiB without writing data, four times the limit used for it below.
    std::filesystem::resize_file(sparse, 4 << 20);
    struct Case {
        std::string path;
        std::uint64_t limit;
        // Worked from a budget of twice the limit: 1000 bytes of 0xFF have 2000, room for 666
        // replacements of 3 bytes. "ok\x01" with limit 3 has 6, and "ok" plus a six-byte escape
        // would need 8, so 2 bytes stay.
        std::size_t content_bytes;
        bool truncated;
    } cases[] = {
        {sparse, 1 << 20, (2 << 20) / 6, true},
        {write_file(dir, "lines.txt", std::string(4096, '\n')), 4096, 4096, false},
        {write_file(dir, "quotes.txt", std::string(4096, '"')), 4096, 4096, false},
        {write_file(dir, "binary.txt", std::string(1000, '\xFF')), 1000, 666 * 3, true},
        {write_file(dir, "control.txt", "ok\x01"), 3, 2, true},
        {write_file(dir, "controls.txt", std::string(100, '\x01')), 100, 200 / 6, true},
    };
    for (const auto& c : cases) {
        auto result = read_text_file_preview(c.path, c.limit);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->content.size(), c.content_bytes) << c.path;
        EXPECT_EQ(result->truncated, c.truncated) << c.path;
        auto written = nlohmann::ordered_json(*result).dump();
        // The 64 spare bytes are for the keys, the flag and the size around the content; for the
        // sparse file these take 51.
        EXPECT_LE(written.size(), 2 * c.limit + 64) << c.path;
    }
}

TEST(TextPreview, NamesMissingFilesAndUnreadablePaths) {
    TempDir dir;
    // The link itself exists but its target does not, and that has to read as a missing file too.
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_EQ(read_text_file_preview((dir / "missing.txt").string(), std::nullopt).error(), "File not found");
    EXPECT_EQ(read_text_file_preview((dir / "dangling").string(), std::nullopt).error(), "File not found");
    EXPECT_EQ(read_text_file_preview(dir.path().string(), std::nullopt).error(),
              "Cannot read file: Is a directory (os error 21)");
}

} // namespace
