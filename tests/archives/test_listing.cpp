/*
 * Lists archives made on the spot and checks the returned entries or the error text. Ordinary
 * archives come from write_archive; a Python script, the 7z tool and hand-built bytes supply those
 * that need odd names, encrypted headers or damage. LISTED_MEMBERS and LISTED are the input and
 * expected output of the same archive, so a change to one needs the matching change in the other.
 * Several tests mark the border between an input that succeeds with an empty list and one that
 * fails.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archives/listing.hpp"
#include "helpers/archive_fixtures.hpp"

using namespace quillmoor::archives;
using quillmoor::testing::FixtureMember;
using quillmoor::testing::TempDir;
namespace fs = std::filesystem;

namespace {

using Type = FixtureMember::Type;

// The files carry explicit times because a member without one takes the archive file's time, which
// would differ from run to run. The folder needs none, as it is not listed.
const std::vector<FixtureMember> LISTED_MEMBERS = {
    {.path = "docs/", .type = Type::Folder},
    {.path = "docs/report.pdf", .data = "pdf-bytes", .mtime = 1'600'000'000},
    {.path = "docs/sub/Notes.TXT", .data = "hello", .mtime = 1'600'000'100},
    {.path = "README.", .data = "r", .mtime = 1'500'000'000},
    {.path = "top.bin", .data = std::string(3000, 'x'), .mtime = 1'400'000'000},
};

// Path, name, extension, size and time, in archive order. The extension is lower case while the
// name keeps its letters: "Notes.TXT" gives "txt". A name ending in a dot has an empty extension,
// which is not the same as having none.
const std::vector<ArchiveEntry> LISTED = {
    {"docs/report.pdf", "report.pdf", "pdf", 9, 1'600'000'000},
    {"docs/sub/Notes.TXT", "Notes.TXT", "txt", 5, 1'600'000'100},
    {"README.", "README.", "", 1, 1'500'000'000},
    {"top.bin", "top.bin", "bin", 3000, 1'400'000'000},
};

// list_archive_contents is given a path and no format, so the suffix of `file` has to agree with
// `format`.
struct Kind {
    ArchiveFormat format;
    const char* file;
};
const Kind KINDS[] = {
    {ArchiveFormat::Zip, "a.zip"},     {ArchiveFormat::Tar, "a.tar"},   {ArchiveFormat::TarGz, "a.tar.gz"},
    {ArchiveFormat::TarBz2, "a.tbz2"}, {ArchiveFormat::TarXz, "a.txz"}, {ArchiveFormat::SevenZ, "a.7z"},
};

// Bytes that hardly compress, so an archive made from them stays about as large as its data and a
// cut at a fraction of its length falls inside a member. The seed is fixed: runs are repeatable,
// and two calls with the same size return the same bytes.
std::string random_bytes(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : data) {
        // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies on.
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short cycles.
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
// statement, so the file can be read at once.
void write_bytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

} // namespace

TEST(ArchiveListing, EveryKindListsFilesInArchiveOrderWithoutFolders) {
    TempDir dir;
    for (const auto& kind : KINDS) {
        fs::path file = dir / kind.file;
        quillmoor::testing::write_archive(file, kind.format, LISTED_MEMBERS);
        auto listed = list_archive_contents(file.string());
        ASSERT_TRUE(listed) << kind.file << ": " << listed.error().display();
        // Compares whole entries and their order, so a listed folder or a different sort order
        // fails as well.
        EXPECT_EQ(*listed, LISTED) << kind.file;
    }
}

TEST(ArchiveListing, MembersWithoutATimeTakeTheArchiveFilesTime) {
    TempDir dir;
    fs::path file = dir / "untimed.7z";
    quillmoor::testing::write_archive(file, ArchiveFormat::SevenZ, {{.path = "a.txt", .data = "a", .mtime = 0}});
    // Has to follow write_archive, because writing the file would set its time anew. The number
    // after @ is seconds since the epoch.
    quillmoor::testing::run_command(fmt::format("touch -d @1234567890 '{}'", file.string()));
    auto listed = list_archive_contents(file.string());
    ASSERT_TRUE(listed) << listed.error().display();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].modified_at, 1234567890);
}

TEST(ArchiveListing, TarLeavesOutSymbolicLinksButListsHardLinksAndRepeatedPaths) {
    TempDir dir;
    fs::path file = dir / "links.tar";
    quillmoor::testing::write_archive(file, ArchiveFormat::Tar,
                                      {{.path = "a.txt", .data = "a"},
                                       {.path = "soft", .type = Type::Symlink, .link = "a.txt"},
                                       {.path = "hard", .type = Type::Hardlink, .link = "a.txt"},
                                       {.path = "a.txt", .data = "again"}});
    auto listed = list_archive_contents(file.string());
    ASSERT_TRUE(listed) << listed.error().display();
    std::vector<std::string> paths;
    for (const auto& entry : *listed) paths.push_back(entry.path);
    // The repeated a.txt appears twice, at both of its positions: entries are neither merged nor
    // replaced by the later one.
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "hard", "a.txt"}));
}

TEST(ArchiveListing, CraftedNamesKeepTheirTextAndUnnamedMembersAreLeftOut) {
    TempDir dir;
    // The script passes through fmt, so {0} becomes the folder and any literal brace added to it
    // would have to be doubled. The raw string hands backslashes to Python untouched:
    // "dir\\file.txt" there is a name with one backslash. The lines start at the margin because
    // Python reads indentation.
    quillmoor::testing::run_python(fmt::format(R"py(
import io, tarfile, zipfile
with zipfile.ZipFile("{0}/names.zip", "w") as z:
    z.writestr("dir\\file.txt", b"x")
    z.writestr("a/..", b"x")
    z.writestr(".DS_Store", b"x")
with tarfile.open("{0}/names.tar", "w", format=tarfile.GNU_FORMAT, encoding="utf-8", errors="surrogateescape") as t:
    for name in [b"caf\xe9.txt".decode("utf-8", "surrogateescape"), "x/.."]:
        info = tarfile.TarInfo(name)
        info.size = 1
        info.type = tarfile.REGTYPE
        t.addfile(info, io.BytesIO(b"y"))
)py",
                                               dir.path().string()));
    auto zip = list_archive_contents((dir / "names.zip").string());
    ASSERT_TRUE(zip) << zip.error().display();
    // Three members were written; "a/.." has no usable last component and is left out. The
    // assertion also guards the indexing below.
    ASSERT_EQ(zip->size(), 2u);
    // libarchive reads '\' in zip names written without the UTF-8 flag as a
    // separator, as Windows tools mean it.
    EXPECT_EQ((*zip)[0].path, "dir/file.txt");
    EXPECT_EQ((*zip)[0].name, "file.txt");
    EXPECT_EQ((*zip)[0].extension, "txt");
    EXPECT_EQ((*zip)[1].name, ".DS_Store");
    // A leading dot starts the name and not an extension, so there is none at all, unlike the
    // empty one of "README.".
    EXPECT_EQ((*zip)[1].extension, std::nullopt);

    auto tar = list_archive_contents((dir / "names.tar").string());
    ASSERT_TRUE(tar) << tar.error().display();
    ASSERT_EQ(tar->size(), 1u);
    // Byte E9 alone is not valid UTF-8 and comes back as the replacement character, EF BF BD.
    EXPECT_EQ((*tar)[0].path, "caf\xef\xbf\xbd.txt");
}

TEST(ArchiveListing, EncryptedZipEntriesAreLeftOutWhileEncrypted7zHeadersNeedAPassword) {
    TempDir dir;
    fs::path zip = dir / "secret.zip";
    quillmoor::testing::write_archive(zip, ArchiveFormat::Zip, {{.path = "a.txt", .data = "secret"}}, "pw");
    auto zip_listed = list_archive_contents(zip.string());
    ASSERT_TRUE(zip_listed) << zip_listed.error().display();
    EXPECT_TRUE(zip_listed->empty());

    std::ofstream(dir / "a.txt") << "secret";
    // -mhe=on encrypts the headers too, so not even the names can be read. Zip leaves its names
    // readable, which is why the case above can succeed with an empty list. Changing folder first
    // stores the member as plain a.txt.
    quillmoor::testing::run_command(
        fmt::format("cd '{}' && 7z a -pSecret -mhe=on headers.7z a.txt > /dev/null", dir.path().string()));
    auto sevenz = list_archive_contents((dir / "headers.7z").string());
    ASSERT_FALSE(sevenz);
    EXPECT_EQ(sevenz.error().display(), "Archive is password protected");
}

TEST(ArchiveListing, FailuresCarryTheirFourTexts) {
    TempDir dir;
    write_bytes(dir / "garbage.zip", "this is not a zip archive at all");
    fs::path whole = dir / "whole.tar.gz";
    quillmoor::testing::write_archive(
        whole, ArchiveFormat::TarGz,
        {{.path = "a.bin", .data = random_bytes(200'000)}, {.path = "b.bin", .data = random_bytes(200'000)}});
    std::string bytes = quillmoor::testing::read_file(whole);
    // The data hardly compresses, so three quarters of the file is about 300,000 bytes of stream:
    // the first member is complete and the cut falls in the second.
    write_bytes(dir / "cut.tar.gz", bytes.substr(0, bytes.size() * 3 / 4));
    fs::path plain = dir / "whole.tar";
    quillmoor::testing::write_archive(plain, ArchiveFormat::Tar, {{.path = "a.bin", .data = random_bytes(20'000)}});
    // A tar header takes 512 bytes, so the header survives and 9,488 of the 20,000 data bytes
    // remain.
    write_bytes(dir / "cut.tar", quillmoor::testing::read_file(plain).substr(0, 10'000));

    // notes.txt is never created, yet the answer is about its format: the suffix is judged before
    // the file is opened. missing.zip has a known suffix, so it gets as far as the failing open.
    struct Case {
        fs::path file;
        std::string text_start;
    } cases[] = {
        {dir / "notes.txt", "Unsupported archive format"}, {dir / "missing.zip", "I/O error: "},
        {dir / "garbage.zip", "Archive is corrupted: "},   {dir / "cut.tar.gz", "Archive is corrupted: "},
        {dir / "cut.tar", "Archive is corrupted: "},
    };
    for (const auto& c : cases) {
        auto listed = list_archive_contents(c.file.string());
        ASSERT_FALSE(listed) << c.file;
        EXPECT_TRUE(listed.error().display().starts_with(c.text_start)) << c.file << ": " << listed.error().display();
    }
}

TEST(ArchiveListing, DataThatIsNotTarListsEmpty) {
    TempDir dir;
    write_bytes(dir / "junk.tar", "plain text, not a tar stream");
    write_bytes(dir / "empty.tar", "");
    quillmoor::testing::write_archive(dir / "real.tar.gz", ArchiveFormat::TarGz, {{.path = "a", .data = "a"}});
    // A sound gzip archive under a plain tar name: it is not unpacked on the strength of its
    // content, so it lists as empty.
    fs::copy_file(dir / "real.tar.gz", dir / "gzip.tar");
    for (const char* name : {"junk.tar", "empty.tar", "gzip.tar"}) {
        auto listed = list_archive_contents((dir / name).string());
        ASSERT_TRUE(listed) << name << ": " << listed.error().display();
        EXPECT_TRUE(listed->empty()) << name;
    }
}

// An empty zip is its end record alone; one byte more or a member count in
// it is damage.
TEST(ArchiveListing, AnEmptyZipListsNoMembers) {
    TempDir dir;
    // Four signature bytes and eighteen zeros make the 22 bytes of an end record. The zeros need
    // the counting constructor, since a literal would end at the first one.
    const std::string end_record = std::string("PK\x05\x06") + std::string(18, '\0');
    std::string with_comment = end_record;
    // The low byte of the comment length. "hello" matches the 5 exactly, while "hi" leaves the
    // record three bytes short.
    with_comment[20] = 5;
    std::string counted = end_record;
    // The low byte of the total member count: the record now claims one member that the file does
    // not hold.
    counted[10] = 1;
    struct Case {
        const char* name;
        std::string bytes;
        bool lists_empty;
    } cases[] = {
        {"empty.zip", end_record, true},
        {"comment.zip", with_comment + "hello", true},
        {"short-comment.zip", with_comment + "hi", false},
        {"counted.zip", counted, false},
        {"cut.zip", end_record.substr(0, 21), false},
    };
    for (const auto& c : cases) {
        write_bytes(dir / c.name, c.bytes);
        auto listed = list_archive_contents((dir / c.name).string());
        if (c.lists_empty) {
            ASSERT_TRUE(listed) << c.name << ": " << listed.error().display();
            EXPECT_TRUE(listed->empty()) << c.name;
        } else {
            ASSERT_FALSE(listed) << c.name;
            EXPECT_TRUE(listed.error().display().starts_with("Archive is corrupted: ")) << c.name;
        }
    }
}
