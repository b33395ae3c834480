/*
 * Checks extraction from zips that 7-Zip itself has compressed with Deflate64, one member at a
 * time and as a whole archive. mixed_member makes the data, and deflate64_zip packs it and proves
 * that the archive really uses the method. The last test damages a recorded checksum to see that
 * both ways of extracting refuse the member. The 7z command and Python have to be available.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archives/extraction_store.hpp"
#include "archives/full_extraction.hpp"
#include "helpers/archive_fixtures.hpp"

using namespace quillmoor::archives;
using quillmoor::testing::PrivateTemp;
using quillmoor::testing::read_file;
using quillmoor::testing::run_command;
using quillmoor::testing::run_python;
namespace fs = std::filesystem;

namespace {

// A few hundred KiB mixing random stretches repeated further back than a
// 32 KiB window reaches, long runs and text, so the encoder uses the codes
// only Deflate64 has.
std::string mixed_member(unsigned seed) {
    // The seed fixes the content, so a test can rebuild or compare it exactly.
    std::mt19937 generator(seed);
    std::string block(40'000, '\0');
    for (auto& c : block) c = static_cast<char>(generator() & 0xFF);
    std::string data;
    for (int round = 0; round < 4; ++round) {
        // The block comes back after 40,000 random bytes and 3,890 bytes of text, so the repeat
        // lies 43,890 bytes back: beyond 32 KiB but within the 64 KiB window of Deflate64. The run
        // of some 70,000 equal letters invites lengths above Deflate's 258. Four rounds give about
        // 615,000 bytes.
        data += block;
        for (int line = 0; line < 200; ++line) data += fmt::format("line {} of round {}\n", line, round);
        data += block;
        data += std::string(70'000 + round, static_cast<char>('a' + round));
    }
    return data;
}

// A zip of `members` made by 7-Zip with Deflate64, each member checked to be
// stored with method 9, and the large ones to be beyond a plain inflater.
fs::path deflate64_zip(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& members) {
    fs::path input = dir / "input";
    for (const auto& [name, data] : members) {
        fs::create_directories((input / name).parent_path());
        // The temporary stream is closed at the end of this statement, so the data is on disk
        // before 7z reads it.
        std::ofstream(input / name, std::ios::binary) << data;
    }
    fs::path zip = dir / "made.zip";
    // The paths stand in single quotes in the shell and in the Python script, so they must not
    // contain one themselves.
    run_command(
        fmt::format("cd '{}' && 7z a -tzip -mm=Deflate64 -mx=9 '{}' . >/dev/null", input.string(), zip.string()));
    // The script finds each member's data after the 30-byte local header, the name and the extra
    // field, and tries it as raw Deflate, which has to fail. Members under 100,000 bytes skip this
    // step, as they may use no code that is special to Deflate64.
    run_python(fmt::format("import zipfile\n"
                           "import struct, zlib\n"
                           "raw = open('{0}', 'rb').read()\n"
                           "for i in zipfile.ZipFile('{0}').infolist():\n"
                           "    assert i.is_dir() or i.compress_type == 9, (i.filename, i.compress_type)\n"
                           "    if i.file_size < 100000: continue\n"
                           "    n, e = struct.unpack('<HH', raw[i.header_offset + 26:i.header_offset + 30])\n"
                           "    at = i.header_offset + 30 + n + e\n"
                           "    try: zlib.decompress(raw[at:at + i.compress_size], -15)\n"
                           "    except zlib.error: continue\n"
                           "    raise AssertionError(i.filename + ' inflates as plain Deflate')\n",
                           zip.string()));
    return zip;
}

// Overwrites the CRC-32 in the central directory entry of `name`.
void spoil_recorded_crc(const fs::path& zip, const std::string& name) {
    // The last occurrence of the name lies in the central directory at the end of the zip, and the
    // nearest signature before it starts that entry. The CRC is at offset 16, and flipping one
    // byte always changes it. The local header is left alone, so the extractor has to compare with
    // the central entry.
    run_python(fmt::format("import struct\n"
                           "data = bytearray(open('{0}', 'rb').read())\n"
                           "at = data.rfind(b'PK\\x01\\x02', 0, data.rfind(b'{1}'))\n"
                           "data[at + 16] ^= 0xFF\n"
                           "open('{0}', 'wb').write(data)\n",
                           zip.string(), name));
}

} // namespace

TEST(Deflate64Zip, MembersExtractByteForByteOneAtATimeAndWhole) {
    PrivateTemp temp;
    // The short member is padded with spaces to 200 characters so that it compresses; one kept
    // uncompressed would fail the fixture's check for method 9.
    const std::vector<std::pair<std::string, std::string>> members = {
        {"big.bin", mixed_member(1)},
        {"docs/other.bin", mixed_member(2)},
        {"small.txt", fmt::format("{:>200}", "a short member")}};
    fs::path zip = deflate64_zip(temp.dir().path(), members);

    for (const auto& [name, data] : members) {
        auto extracted = extract_archived_file(zip.string(), name);
        ASSERT_TRUE(extracted) << name << ": " << extracted.error().display();
        // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of thousands of
        // bytes.
        EXPECT_TRUE(read_file(*extracted) == data) << name;
    }
    fs::path whole = temp.dir() / "whole";
    fs::create_directory(whole);
    auto files = extract_full_archive(zip.string(), whole.string());
    ASSERT_TRUE(files) << files.error().display();
    // The count covers files only: the "docs" folder is not included in the 3.
    EXPECT_EQ(*files, members.size());
    for (const auto& [name, data] : members) EXPECT_TRUE(read_file(whole / name) == data) << name;
}

TEST(Deflate64Zip, AMemberWhoseCrcDoesNotMatchIsRefused) {
    PrivateTemp temp;
    fs::path zip = deflate64_zip(temp.dir().path(), {{"big.bin", mixed_member(3)}});
    spoil_recorded_crc(zip, "big.bin");

    auto extracted = extract_archived_file(zip.string(), "big.bin");
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().display(), "Archive is corrupted: big.bin fails its CRC check");
    // A refused member must leave no file under its name in the extraction store.
    EXPECT_FALSE(fs::exists(*extraction_store_dir() / "big.bin"));
    fs::path whole = temp.dir() / "whole";
    fs::create_directory(whole);
    // The whole-archive path has to report the same error as the single-member one.
    auto files = extract_full_archive(zip.string(), whole.string());
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().display(), "Archive is corrupted: big.bin fails its CRC check");
}
