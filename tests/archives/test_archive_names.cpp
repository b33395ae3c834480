/*
 * Checks how an archive's kind, a member's name and extension, and the destination folder are
 * derived from names. Each test walks a table of inputs and expected answers, and prints the input
 * when a row fails. The tests create no files, so the paths matter only as text.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "archives/archive_format.hpp"
#include "archives/extraction_target.hpp"
#include "archives/member_names.hpp"

using namespace quillmoor::archives;

// The rows pin down that case is ignored, that a trailing slash does no harm, and that only the
// last component counts. A bare "/a/.zip" has no kind, yet "/a/.tgz" does.
TEST(ArchiveFormat, KindIsToldByNameWithCompoundSuffixesFirst) {
    struct Case {
        const char* path;
        std::optional<ArchiveFormat> kind;
    } cases[] = {
        {"/a/b.zip", ArchiveFormat::Zip},
        {"/a/B.ZIP", ArchiveFormat::Zip},
        {"/a/b.tar", ArchiveFormat::Tar},
        {"/a/b.TAR.GZ", ArchiveFormat::TarGz},
        {"/a/b.TgZ", ArchiveFormat::TarGz},
        {"/a/b.tar.bz2", ArchiveFormat::TarBz2},
        {"/a/b.tbz2", ArchiveFormat::TarBz2},
        {"/a/b.tar.xz", ArchiveFormat::TarXz},
        {"/a/b.txz", ArchiveFormat::TarXz},
        {"/a/b.7z", ArchiveFormat::SevenZ},
        {"/a/.tgz", ArchiveFormat::TarGz},
        {"/a/b.zip/", ArchiveFormat::Zip},
        {"/a/b.gz", std::nullopt},
        {"/a/b.tbz", std::nullopt},
        {"/a/b.tar.gz.part", std::nullopt},
        {"/a/b.tar.lzma", std::nullopt},
        {"/a/b.rar", std::nullopt},
        {"/a/.zip", std::nullopt},
        {"/a/zip", std::nullopt},
        {"/a.zip/b.txt", std::nullopt},
        {"/a/b.zip/..", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"/a/\xff.zip", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(archive_format_from_path(c.path), c.kind) << c.path;
    EXPECT_EQ(archive_format_from_extension("TBZ2"), ArchiveFormat::TarBz2);
    // A lone "xz" names a compression, not an archive, unlike the compound "tar.xz".
    EXPECT_EQ(archive_format_from_extension("xz"), std::nullopt);
}

TEST(MemberNames, NameIsTheLastRealComponentAndExtensionFollowsTheLastDot) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
        std::optional<std::string> extension;
    } cases[] = {
        {"docs/report.pdf", "report.pdf", "pdf"},
        {"a/b/", "b", std::nullopt},
        {"a/b/.", "b", std::nullopt},
        {"README.", "README.", ""},
        {"x/.DS_Store", ".DS_Store", std::nullopt},
        {"Notes.TXT", "Notes.TXT", "TXT"},
        {"dir\\file.txt", "dir\\file.txt", "txt"},
        {"a/.b.c", ".b.c", "c"},
        {"a/..", std::nullopt, std::nullopt},
        {"/", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto name = member_name(c.path);
        // Copied into a std::string so that both sides of the comparison have the same type.
        EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, c.name) << c.path;
        // Without a name there is nothing to take an extension from, so that column is not checked
        // for these rows.
        if (!name) continue;
        auto ext = name_extension(*name);
        // An empty extension differs from none: "README." gives "", while ".DS_Store" gives
        // nothing.
        EXPECT_EQ(ext ? std::optional<std::string>(*ext) : std::nullopt, c.extension) << c.path;
    }
    EXPECT_EQ(name_extension(".."), std::nullopt);
}

// One tar suffix is removed, and only in lower case: "BACKUP.TAR.GZ" loses just its last
// extension. "extracted" stands in when nothing is left or when the name is not valid UTF-8, as
// with the byte 0xFF.
TEST(DestinationFolderName, StripsTarSuffixesOrTakesTheStem) {
    struct Case {
        const char* file;
        const char* folder;
    } cases[] = {
        {"photos.zip", "photos"},
        {"backup.tar.gz", "backup"},
        {"logs.tgz", "logs"},
        {"logs.tar", "logs"},
        {"a.tar.gz.tar.gz", "a.tar.gz"},
        {"data.7z", "data"},
        {"BACKUP.TAR.GZ", "BACKUP.TAR"},
        {"x.tar.xz", "x"},
        {"y.tar.bz2", "y"},
        {".hidden", ".hidden"},
        {".tar.gz", "extracted"},
        {"bad\xff.zip", "extracted"},
    };
    for (const auto& c : cases) EXPECT_EQ(destination_folder_name(c.file), c.folder) << c.file;
}
