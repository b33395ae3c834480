/*
 * Extracts single members into a store below the private temporary folder and checks where they
 * land, what they contain and what is left after a failure. A member's place is store_dir(), then
 * the folder named by member_folder_name() for the pair of archive path and member path, then the
 * member's last name. The tests recompute that path, while the digest test pins the naming to
 * fixed values. Tests that extract create a PrivateTemp first, because the store's location
 * follows from it. The budget test drives ExtractionBudget by hand, without an archive.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archives/extraction_store.hpp"
#include "archives/member_digest.hpp"
#include "helpers/archive_fixtures.hpp"
#include "helpers/job_fixtures.hpp"
#include "platform/private_temp.hpp"

using namespace quillmoor::archives;
using quillmoor::testing::FixtureMember;
using quillmoor::testing::PrivateTemp;
using quillmoor::testing::read_file;
namespace fs = std::filesystem;

namespace {

// Asked for again on each call and not kept in a variable, since the last test points TMPDIR
// elsewhere halfway through. The result is dereferenced directly, so the private folder must be
// available.
fs::path store_dir() { return *extraction_store_dir(); }

// Two members share the name readme.txt, so their folders alone keep the copies apart. big.bin is
// read back by its index, 2, so new members belong at the end.
const std::vector<FixtureMember> EXTRACTED_MEMBERS = {
    {.path = "a/readme.txt", .data = "first readme"},
    {.path = "b/readme.txt", .data = "second readme"},
    {.path = "big.bin", .data = std::string(200'000, 'z')},
};

} // namespace

// Reference digests computed apart, with Python's SipHash-1-3 (zero key) over
// the same byte sequence: path components, their byte count, member, 0xFF.
TEST(MemberDigest, NamesFoldersStablyAndIgnoresSeparatorNoise) {
    // Fixed numbers, so a change in how paths are split or mixed shows up here as changed folder
    // names. Two empty strings still give a digest.
    EXPECT_EQ(md5_hash("/Volumes/Data/Downloads/a.zip", "docs/2019/report.pdf"), 0x18049f7f770c0ebdull);
    EXPECT_EQ(md5_hash("/t/a.zip", "a/readme.txt"), 0xa7453a5ae084c873ull);
    EXPECT_EQ(md5_hash("/t/a.zip", "b/readme.txt"), 0xbb9c604f630ab414ull);
    EXPECT_EQ(md5_hash("", ""), 0x8316b05a82fd61e3ull);
    // A leading "./" marks a relative path and keeps its own digest. Below, doubled slashes, an
    // inner "." and a trailing slash make no difference.
    EXPECT_EQ(md5_hash("./a/b.zip", "x"), 0x8a2d49e198b880c7ull);
    for (const char* same : {"/a/b.zip", "/a//b.zip", "/a/./b.zip", "/a/b.zip/"})
        EXPECT_EQ(md5_hash(same, "x"), 0x3bfea0c405b067b4ull) << same;
    // Fifteen hex digits where a 64-bit value can have sixteen: a leading zero is not padded.
    EXPECT_EQ(member_folder_name("/t/a.zip", "m32"), "5faa909d3775396");
}

TEST(MemberExtraction, EachKindCopiesTheMemberIntoItsDigestFolderAndRewritesItNextTime) {
    PrivateTemp temp;
    const std::pair<ArchiveFormat, const char*> kinds[] = {
        {ArchiveFormat::Zip, "m.zip"},        {ArchiveFormat::Tar, "m.tar"},      {ArchiveFormat::TarGz, "m.tgz"},
        {ArchiveFormat::TarBz2, "m.tar.bz2"}, {ArchiveFormat::TarXz, "m.tar.xz"}, {ArchiveFormat::SevenZ, "m.7z"},
    };
    for (const auto& [format, name] : kinds) {
        std::string archive = (temp.dir() / name).string();
        quillmoor::testing::write_archive(archive, format, EXTRACTED_MEMBERS);
        auto first = extract_archived_file(archive, "b/readme.txt");
        ASSERT_TRUE(first) << name << ": " << first.error().display();
        // The folder comes from the full member path and the file name from its last part, so the
        // copy keeps a name the user recognises.
        EXPECT_EQ(*first, store_dir() / member_folder_name(archive, "b/readme.txt") / "readme.txt");
        EXPECT_EQ(read_file(*first), "second readme");

        // Damages the copy on purpose. The next call must return the same path with the archive's
        // content, so a file already in place is written again and not reused.
        std::ofstream(*first) << "changed by someone";
        auto again = extract_archived_file(archive, "b/readme.txt");
        ASSERT_TRUE(again) << again.error().display();
        EXPECT_EQ(*again, *first);
        EXPECT_EQ(read_file(*again), "second readme") << name;

        auto other = extract_archived_file(archive, "a/readme.txt");
        ASSERT_TRUE(other);
        // Same archive and same file name, but a different member path, hence a different folder.
        EXPECT_NE(other->parent_path(), first->parent_path());
        EXPECT_EQ(read_file(*other), "first readme");
        EXPECT_EQ(read_file(*extract_archived_file(archive, "big.bin")), EXTRACTED_MEMBERS[2].data);
    }
    // Only the members and their folders: no partial files stay behind.
    for (const auto& entry : fs::recursive_directory_iterator(store_dir()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".extracting")) << entry.path();
}

TEST(MemberExtraction, HostileMemberNamesLandInsideTheirFolder) {
    PrivateTemp temp;
    std::string archive = (temp.dir() / "hostile.tar").string();
    quillmoor::testing::write_archive(archive, ArchiveFormat::Tar,
                                      {{.path = "../../etc/passwd", .data = "not yours"},
                                       {.path = "/abs/evil.txt", .data = "abs"},
                                       {.path = "up/..", .data = "dots"}});
    // Taken after the archive is written and before the first extraction, so whatever is missing
    // from this list was made by extracting.
    auto outside_before = quillmoor::testing::tree_of(temp.dir().path());

    auto passwd = extract_archived_file(archive, "../../etc/passwd");
    ASSERT_TRUE(passwd) << passwd.error().display();
    // The member is looked up by its stored name, dots included, and the same text goes into the
    // digest. Only "passwd" becomes part of the path on disk.
    EXPECT_EQ(*passwd, store_dir() / member_folder_name(archive, "../../etc/passwd") / "passwd");
    auto absolute = extract_archived_file(archive, "/abs/evil.txt");
    ASSERT_TRUE(absolute);
    // Exactly one folder below the store: neither "abs" nor the leading slash has any effect on
    // the place.
    EXPECT_EQ(absolute->parent_path().parent_path(), store_dir());
    auto dots = extract_archived_file(archive, "up/..");
    ASSERT_TRUE(dots);
    // The last part of "up/.." cannot serve as a file name, so a fixed one takes its place.
    EXPECT_EQ(dots->filename(), "extracted_file");
    EXPECT_EQ(read_file(*dots), "dots");

    // Everything new lies inside the store.
    for (const auto& path : quillmoor::testing::tree_of(temp.dir().path())) {
        if (std::find(outside_before.begin(), outside_before.end(), path) != outside_before.end()) continue;
        EXPECT_TRUE((temp.dir() / path).string().starts_with(quillmoor::platform::private_temp_root()->string()))
            << path;
    }
}

TEST(MemberExtraction, MissingMembersAndWrongKindsFailWithTheirTexts) {
    PrivateTemp temp;
    std::string tar = (temp.dir() / "m.tar").string();
    std::string zip = (temp.dir() / "m.zip").string();
    std::string sevenz = (temp.dir() / "m.7z").string();
    quillmoor::testing::write_archive(tar, ArchiveFormat::Tar, EXTRACTED_MEMBERS);
    quillmoor::testing::write_archive(zip, ArchiveFormat::Zip, EXTRACTED_MEMBERS);
    quillmoor::testing::write_archive(sevenz, ArchiveFormat::SevenZ, EXTRACTED_MEMBERS);
    // Tar content under a zip name. The last suffix decides the reader, so this fails as a damaged
    // zip and is not recognised as a tar.
    fs::copy_file(tar, temp.dir() / "report.docx.zip");
    std::string encrypted = (temp.dir() / "secret.zip").string();
    quillmoor::testing::write_archive(encrypted, ArchiveFormat::Zip, {{.path = "a.txt", .data = "x"}}, "pw");

    // Names match by exact case, so "A/README.TXT" is not found. "a/" is a folder implied by a
    // member's path and no member itself. Zip words a missing member differently from tar and 7z.
    // notes.txt and gone.zip do not exist: the first fails on its suffix, the second when it is
    // opened.
    struct Case {
        std::string archive;
        std::string member;
        std::string text;
    } cases[] = {
        {tar, "A/README.TXT", "Archive is corrupted: File 'A/README.TXT' not found in archive"},
        {sevenz, "nope", "Archive is corrupted: File 'nope' not found in archive"},
        {zip, "a/", "Archive is corrupted: File not found in archive: a/"},
        {encrypted, "a.txt", "Archive is corrupted: File not found in archive: a.txt needs a password"},
        {(temp.dir() / "notes.txt").string(), "a", "Unsupported archive format"},
        {(temp.dir() / "gone.zip").string(), "a", "I/O error: "},
        {(temp.dir() / "report.docx.zip").string(), "a/readme.txt", "Archive is corrupted: "},
    };
    for (const auto& c : cases) {
        auto extracted = extract_archived_file(c.archive, c.member);
        ASSERT_FALSE(extracted) << c.archive << " " << c.member;
        EXPECT_TRUE(extracted.error().display().starts_with(c.text)) << extracted.error().display();
    }
    // Finding the member comes before creating folders, so none of the failures above leaves an
    // empty store behind.
    EXPECT_FALSE(fs::exists(store_dir())) << "a failed lookup creates nothing";
}

TEST(MemberExtraction, StopsAtTheSizeLimitAndLeavesNoPartialCopy) {
    PrivateTemp temp;
    std::string archive = (temp.dir() / "bomb.zip").string();
    // 3 MiB of zeros pack into a small file, so the limit has to act on the unpacked size.
    quillmoor::testing::write_archive(archive, ArchiveFormat::Zip,
                                      {{.path = "zeros.bin", .data = std::string(3 << 20, '\0')}});
    ExtractionLimits small{.max_member_bytes = 1 << 20};
    auto extracted = extract_archived_file(archive, "zeros.bin", small);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().kind, ArchiveErrorKind::LimitExceeded);
    EXPECT_EQ(extracted.error().display(), "Extraction stopped: zeros.bin is larger than the 1 MiB limit for one file");

    // The cap is 2^63 - 1 and the share 100 %, which makes the reserve the whole volume, so the
    // free space falls short of it.
    ExtractionLimits no_room{.min_free_bytes = ~0ull >> 1, .min_free_percent = 100};
    auto crowded = extract_archived_file(archive, "zeros.bin", no_room);
    ASSERT_FALSE(crowded);
    EXPECT_TRUE(crowded.error().display().starts_with("Extraction stopped: less than")) << crowded.error().display();
    // Either outcome is accepted: no store, or a store with empty folders. The return is needed
    // because iterating over a missing folder throws.
    if (!fs::exists(store_dir())) return;
    for (const auto& entry : fs::recursive_directory_iterator(store_dir())) EXPECT_TRUE(entry.is_directory());
}

TEST(ExtractionBudget, CountsProducedBytesNotDeclaredOnes) {
    quillmoor::testing::TempDir dir;
    // Limits small enough to follow by hand: 100 bytes a member, 150 in total, 2 entries. The
    // folder tells the budget which disk to watch.
    ExtractionBudget budget(ExtractionLimits{.max_member_bytes = 100, .max_total_bytes = 150, .max_entries = 2},
                            dir.path().string());
    EXPECT_TRUE(budget.admit_entry("a", 0));
    // The second argument is the member's size so far and the third what was just added. 100 of
    // 100 is still allowed; one byte more is refused on the next line.
    EXPECT_TRUE(budget.admit_bytes("a", 100, 100));
    EXPECT_FALSE(budget.admit_bytes("a", 101, 1));
    EXPECT_TRUE(budget.admit_entry("b", 10));
    // "b" declared 10 bytes but has produced 60. On top of the 100 from "a" that passes 150,
    // although the declared sizes would have fitted.
    auto total = budget.admit_bytes("b", 60, 60);
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error().display(), "Extraction stopped: the archive unpacks to more than 150 bytes");
    auto entries = budget.admit_entry("c", 0);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().display(), "Extraction stopped: the archive holds more than 2 entries");
}

TEST(MemberExtraction, CleanupRemovesTheStoreAndSucceedsWithoutOne) {
    PrivateTemp temp;
    // Called before any extraction, when there is no store yet: having nothing to remove counts as
    // success.
    EXPECT_TRUE(cleanup_temp_extractions());
    std::string archive = (temp.dir() / "m.tar").string();
    quillmoor::testing::write_archive(archive, ArchiveFormat::Tar, EXTRACTED_MEMBERS);
    ASSERT_TRUE(extract_archived_file(archive, "a/readme.txt"));
    ASSERT_TRUE(fs::exists(store_dir()));
    EXPECT_TRUE(cleanup_temp_extractions());
    EXPECT_FALSE(fs::exists(store_dir()));
    EXPECT_TRUE(fs::exists(store_dir().parent_path())) << "the private temporary folder stays";
}

// The private temporary folder on a small tmpfs: a small member opens, and
// one whose declared size would not fit beside the reserve is refused
// before anything is written.
TEST(MemberExtraction, ASmallTemporaryVolumeTakesWhatFits) {
    quillmoor::testing::jobs::TmpfsMount volume(16 << 20);
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    PrivateTemp temp;
    std::string archive = (temp.dir() / "m.zip").string();
    // Written before TMPDIR changes, so the archive itself takes no room on the small volume. 16
    // MiB of one letter pack into very little, but the declared size stays 16 MiB.
    quillmoor::testing::write_archive(
        archive, ArchiveFormat::Zip,
        {{.path = "small.txt", .data = "twelve bytes"}, {.path = "large.bin", .data = std::string(16 << 20, 'y')}});
    ::setenv("TMPDIR", volume.path().c_str(), 1);
    // TMPDIR now names the small volume, so the store lies there from this point on.
    auto small = extract_archived_file(archive, "small.txt");
    ASSERT_TRUE(small) << small.error().display();
    EXPECT_EQ(read_file(*small), "twelve bytes");
    auto large = extract_archived_file(archive, "large.bin");
    ASSERT_FALSE(large);
    // The volume holds 16 MiB in all, so a member declared at 16 MiB cannot leave the reserve of 5
    // %, 819.2 KiB, shown as 819.
    EXPECT_EQ(large.error().display(), "Extraction stopped: less than 819 KiB would be left free on the disk");
    // store_dir() is asked again here, so this looks on the volume and not in the first temporary
    // folder.
    EXPECT_FALSE(fs::exists(store_dir() / member_folder_name(archive, "large.bin") / "large.bin"));
}
