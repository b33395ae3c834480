/*
 * Packs small archives, unpacks them whole and compares the returned count or error text, and the
 * tree left on disk, with what is expected. Scene carries most of the tests: its constructor lays
 * out the archive, an empty target and a file outside, extract() runs the code under test, and
 * expect_nothing_outside() then compares the surroundings with that known start. Tests that need a
 * password, a mounted volume or a freshly named destination set up their own folders instead. Two
 * outcomes are kept apart throughout: a member that is skipped leaves the run successful and
 * uncounted, while a refused member or a crossed limit ends it with an error.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archives/extraction_target.hpp"
#include "archives/full_extraction.hpp"
#include "helpers/archive_fixtures.hpp"
#include "helpers/job_fixtures.hpp"

using namespace quillmoor::archives;
using quillmoor::testing::FixtureMember;
using quillmoor::testing::read_file;
using quillmoor::testing::TempDir;
using quillmoor::testing::tree_of;
namespace fs = std::filesystem;

namespace {

using Type = FixtureMember::Type;
using Tree = std::vector<std::string>;

// Three files in two folders.
const std::vector<FixtureMember> MEMBERS = {
    {.path = "docs/", .type = Type::Folder, .mode = 0755},
    {.path = "docs/sub/", .type = Type::Folder, .mode = 0755},
    {.path = "docs/a.txt", .data = "alpha", .mtime = 1'500'000'000},
    {.path = "docs/sub/b.txt", .data = "beta"},
    {.path = "top.txt", .data = "top"},
};
// Compared as a plain vector, so the order counts: this is string order, in which "docs/a.txt"
// comes before "docs/sub/", not the order the members are packed in. Folders keep their trailing
// slash.
const Tree UNPACKED = {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "top.txt"};

// The target sits two levels below the temporary folder: dir/in/out. A member that climbs one
// level therefore lands in "in", and one that climbs two levels can reach dir/outside.txt.
// expect_nothing_outside() looks at both levels.
struct Scene {
    // Has to stay the first member: members are initialised in declaration order, and archive and
    // target are both built from it.
    TempDir dir;
    fs::path archive;
    fs::path target;

    Scene(const char* name, ArchiveFormat format, const std::vector<FixtureMember>& members)
        : archive(dir / "in" / name), target(dir / "in" / "out") {
        // Creates "in" as well as "in/out". The archive is written into "in" further down, so this
        // has to come first.
        fs::create_directories(target);
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the text is on disk before any extraction starts.
        std::ofstream(dir / "outside.txt") << "untouched";
        quillmoor::testing::write_archive(archive, format, members);
    }
    // Without an argument the default limits apply. The target already exists and is empty on the
    // first call.
    ArchiveResult<std::uint64_t> extract(const ExtractionLimits& limits = {}) {
        return extract_full_archive(archive.string(), target.string(), limits);
    }
    // Nothing appeared beside the target folder, and the outside file is unchanged.
    void expect_nothing_outside() const {
        EXPECT_EQ(read_file(dir / "outside.txt"), "untouched");
        Tree around;
        // Directory iteration has no specified order, which is why both listings are sorted before
        // they are compared.
        for (const auto& entry : fs::directory_iterator(dir.path())) around.push_back(entry.path().filename());
        std::sort(around.begin(), around.end());
        EXPECT_EQ(around, (Tree{"in", "outside.txt"}));
        // The level a single ".." would reach: "../evil.txt" would show up here as a third name.
        Tree beside;
        for (const auto& entry : fs::directory_iterator(dir / "in")) beside.push_back(entry.path().filename());
        std::sort(beside.begin(), beside.end());
        // The expected pair is written down unsorted, so it matches only while the archive's name
        // sorts before "out", as "links.tar" or "names.tar" do. A scene named "z.tar" would fail
        // here with nothing wrong.
        EXPECT_EQ(beside, (Tree{archive.filename().string(), "out"}));
    }
};

} // namespace

TEST(FullExtraction, EveryKindUnpacksItsTreeAndCountsTheFilesItWrote) {
    const std::pair<ArchiveFormat, const char*> kinds[] = {
        {ArchiveFormat::Zip, "a.zip"},     {ArchiveFormat::Tar, "a.tar"},   {ArchiveFormat::TarGz, "a.tar.gz"},
        {ArchiveFormat::TarBz2, "a.tbz2"}, {ArchiveFormat::TarXz, "a.txz"}, {ArchiveFormat::SevenZ, "a.7z"},
    };
    for (const auto& [format, name] : kinds) {
        // A new scene for each kind, so files unpacked from the previous archive cannot satisfy
        // the checks of the next one.
        Scene scene(name, format, MEMBERS);
        auto files = scene.extract();
        ASSERT_TRUE(files) << name << ": " << files.error().display();
        EXPECT_EQ(*files, 3u) << name;
        EXPECT_EQ(tree_of(scene.target), UNPACKED) << name;
        EXPECT_EQ(read_file(scene.target / "docs/sub/b.txt"), "beta");
        // The struct keyword is required, because a function of the same name hides the type.
        struct stat st {};
        ASSERT_EQ(::stat((scene.target / "docs/a.txt").c_str(), &st), 0);
        // docs/a.txt is the one member that is given a time, so a restored time can be told from
        // the moment of writing. Whole seconds are compared.
        EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000) << name;
    }
}

// The password goes to the writer alone. Extraction is not given one, and it still succeeds: an
// encrypted entry is passed over, not reported as an error.
TEST(FullExtraction, EncryptedZipEntriesAreSkippedAndNothingIsCounted) {
    TempDir dir;
    fs::path archive = dir / "secret.zip";
    quillmoor::testing::write_archive(archive, ArchiveFormat::Zip, {{.path = "a.txt", .data = "x"}}, "pw");
    fs::create_directory(dir / "out");
    auto files = extract_full_archive(archive.string(), (dir / "out").string());
    ASSERT_TRUE(files) << files.error().display();
    EXPECT_EQ(*files, 0u);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The bad names stand between good ones, so also.txt and same.txt show that the run carries on
// after a skip. "docs/../../evil2.txt" starts inside but ends one level above the target: docs,
// back to the target, then out to "in". The device member is dropped because of its type, its name
// being harmless.
TEST(FullExtraction, NamesThatLeaveTheFolderAreSkippedAndSpecialFilesNeverMade) {
    Scene scene("names.tar", ArchiveFormat::Tar,
                {{.path = "ok.txt", .data = "fine"},
                 {.path = "../evil.txt", .data = "up"},
                 {.path = "docs/../../evil2.txt", .data = "up"},
                 {.path = "/tmp/quillmoor-absolute-evil.txt", .data = "abs"},
                 {.path = "null", .type = Type::Device},
                 {.path = "also.txt", .data = "fine"},
                 {.path = "same.txt", .type = Type::Hardlink, .link = "ok.txt"}});
    auto files = scene.extract();
    ASSERT_TRUE(files) << files.error().display();
    // ok.txt, also.txt and the hard link same.txt: a hard link counts as a file written.
    EXPECT_EQ(*files, 3u);
    EXPECT_EQ(tree_of(scene.target), (Tree{"also.txt", "ok.txt", "same.txt"}));
    EXPECT_EQ(read_file(scene.target / "same.txt"), "fine");
    // This path lies outside the scene's temporary folder, where expect_nothing_outside() does not
    // look, so it needs a check of its own.
    EXPECT_FALSE(fs::exists("/tmp/quillmoor-absolute-evil.txt"));
    scene.expect_nothing_outside();
}

// Links whose target leaves the new folder are never made: the window would
// show a link to an outside folder as a folder of the source, and anything
// dropped onto it would land outside every source.
TEST(FullExtraction, LinksPointingOutsideAreSkippedAndLinksInsideMade) {
    // The members from "passwd" to "hard-absolute" must be left out and the last four made. What
    // decides is where the text leads from the link's own folder: "../.." in docs/ goes to the
    // target and then out of it, while "../docs/a.txt" goes up to the target and back in.
    // "sub/../../../outside.txt" first enters a folder that does not exist, so counting only the
    // leading ".." parts would miss that it climbs out. An empty target is left out as well.
    const std::vector<FixtureMember> members = {
        {.path = "docs/", .type = Type::Folder, .mode = 0755},
        {.path = "docs/a.txt", .data = "alpha"},
        {.path = "passwd", .type = Type::Symlink, .link = "../../../../etc/passwd"},
        {.path = "abs", .type = Type::Symlink, .link = "/etc/passwd"},
        {.path = "outside-file", .type = Type::Symlink, .link = "../../outside.txt"},
        {.path = "outside-folder", .type = Type::Symlink, .link = ".."},
        {.path = "docs/up-too-far", .type = Type::Symlink, .link = "../.."},
        {.path = "docs/back-through-a-name", .type = Type::Symlink, .link = "sub/../../../outside.txt"},
        {.path = "empty-target", .type = Type::Symlink, .link = ""},
        {.path = "hard-up", .type = Type::Hardlink, .link = "../../outside.txt"},
        {.path = "hard-absolute", .type = Type::Hardlink, .link = "/etc/passwd"},
        {.path = "docs/sibling", .type = Type::Symlink, .link = "a.txt"},
        {.path = "docs/to-top", .type = Type::Symlink, .link = "../docs/a.txt"},
        {.path = "here", .type = Type::Symlink, .link = "./docs"},
        {.path = "hard-inside", .type = Type::Hardlink, .link = "docs/a.txt"},
    };
    Scene scene("links.tar", ArchiveFormat::Tar, members);
    auto files = scene.extract();
    ASSERT_TRUE(files) << files.error().display();
    // docs/a.txt plus the four links made: docs/sibling, docs/to-top, here and hard-inside. The
    // folder docs/ is in the tree but not in the count.
    EXPECT_EQ(*files, 5u) << "the skipped links are not counted";
    EXPECT_EQ(tree_of(scene.target),
              (Tree{"docs/", "docs/a.txt", "docs/sibling", "docs/to-top", "hard-inside", "here"}));
    // The link keeps its text as packed; it is not rewritten into a shorter or absolute path.
    EXPECT_EQ(fs::read_symlink(scene.target / "docs/to-top"), "../docs/a.txt");
    EXPECT_EQ(read_file(scene.target / "hard-inside"), "alpha");
    scene.expect_nothing_outside();

    // Zip keeps symbolic links too (it has no hard ones).
    std::vector<FixtureMember> zip_links = {{.path = "a.txt", .data = "alpha"},
                                            {.path = "up", .type = Type::Symlink, .link = "../../outside.txt"},
                                            {.path = "abs", .type = Type::Symlink, .link = "/etc"},
                                            {.path = "ok", .type = Type::Symlink, .link = "a.txt"}};
    Scene zip("links.zip", ArchiveFormat::Zip, zip_links);
    auto zipped = zip.extract();
    ASSERT_TRUE(zipped) << zipped.error().display();
    EXPECT_EQ(tree_of(zip.target), (Tree{"a.txt", "ok"}));
    // a.txt and the link "ok": a symbolic link that is made counts like a file.
    EXPECT_EQ(*zipped, 2u);
    zip.expect_nothing_outside();
}

// Every symbolic link below `root`, with what it resolves to when that is
// not inside `root`.
std::vector<std::string> links_leading_out(const fs::path& root) {
    std::vector<std::string> out;
    // The root is resolved too, since the link targets below are. If the temporary folder were
    // itself reached through a link, an unresolved root would share no prefix with them and inner
    // links would look like outer ones.
    auto inside = fs::weakly_canonical(root);
    // The iterator does not follow links to folders by default, so a link to ".." is examined as
    // an entry and not walked into, which could go round in circles.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink()) continue;
        // A relative target is read from the folder holding the link, and an absolute one replaces
        // the left side of the join. The weak form also accepts targets that do not exist, so
        // dangling links are judged too.
        auto resolved = fs::weakly_canonical(entry.path().parent_path() / fs::read_symlink(entry.path()));
        // With a root of /t/in/out, a target of /t/in/out/docs gives "docs", the root itself gives
        // "." and /t/in gives "..", which is the case reported.
        auto rel = resolved.lexically_relative(inside);
        // The empty check comes first because an empty path has no first component to dereference.
        if (rel.empty() || *rel.begin() == "..")
            out.push_back(fmt::format("{} -> {}", entry.path().lexically_relative(root).string(), resolved.string()));
    }
    return out;
}

// Linking to a symbolic link copies the link itself, so its target is read
// from the hard link's place: a link that climbs exactly as deep as it lies
// leads out once it is copied to a shallower place.
TEST(FullExtraction, AHardLinkToASymbolicLinkIsJudgedWhereItLands) {
    std::string deep = "d/d/d/d/d/d/d/d/d/d";
    // As many ".." parts as `deep` has folders. Read from its own place the link ends at "etc"
    // directly in the target; read from the top, the first ".." already leaves it.
    std::string climb = "../../../../../../../../../../etc";
    // Each soft link here stays inside where it lies, and each hard link copies one to the top.
    // ".." in sub/ is the target itself, but at the top it is the folder above. "../sub/b.txt"
    // works from sub/ and leads out from the top. "b.txt" has no "..", so its copy stays inside.
    Scene scene("hard-to-soft.tar", ArchiveFormat::Tar,
                {{.path = deep + "/l", .type = Type::Symlink, .link = climb},
                 {.path = "etc_link", .type = Type::Hardlink, .link = deep + "/l"},
                 {.path = "sub/", .type = Type::Folder, .mode = 0755},
                 {.path = "sub/b.txt", .data = "beta"},
                 {.path = "sub/up", .type = Type::Symlink, .link = ".."},
                 {.path = "x", .type = Type::Hardlink, .link = "sub/up"},
                 {.path = "sub/sibling", .type = Type::Symlink, .link = "b.txt"},
                 {.path = "sibling-copy", .type = Type::Hardlink, .link = "sub/sibling"},
                 {.path = "sub/to-top", .type = Type::Symlink, .link = "../sub/b.txt"},
                 {.path = "to-top-copy", .type = Type::Hardlink, .link = "sub/to-top"}});
    auto files = scene.extract();
    ASSERT_TRUE(files) << files.error().display();
    // is_symlink looks at the link itself. fs::exists would follow it and answer false for a
    // dangling link, hiding one that had been made.
    EXPECT_FALSE(fs::is_symlink(scene.target / "etc_link"));
    EXPECT_FALSE(fs::is_symlink(scene.target / "x"));
    EXPECT_FALSE(fs::is_symlink(scene.target / "to-top-copy"));
    // Nothing called b.txt exists at the top, so this copy dangles; staying inside is what
    // matters. read_symlink reads the text without needing the target.
    EXPECT_EQ(fs::read_symlink(scene.target / "sibling-copy"), "b.txt") << "a copy that stays inside is made";
    EXPECT_EQ(links_leading_out(scene.target), std::vector<std::string>{});
    scene.expect_nothing_outside();

    // A member below a hard link left out would be written through it.
    Scene below("below-hard.tar", ArchiveFormat::Tar,
                {{.path = "sub/up", .type = Type::Symlink, .link = ".."},
                 {.path = "x", .type = Type::Hardlink, .link = "sub/up"},
                 {.path = "x/escaped.txt", .data = "x"}});
    auto refused = below.extract();
    ASSERT_FALSE(refused);
    // Leaving out "x" alone would let the run succeed, as in the scene above. A member that needs
    // "x" as its folder turns it into a failure that names that member.
    EXPECT_TRUE(refused.error().display().starts_with("Archive is corrupted: x/escaped.txt was refused"))
        << refused.error().display();
    below.expect_nothing_outside();
}

// A link that stays inside is made, but nothing is written through it.
TEST(FullExtraction, AWriteThroughALinkFailsTheExtraction) {
    Scene scene("links.tar", ArchiveFormat::Tar,
                {{.path = "docs/", .type = Type::Folder, .mode = 0755},
                 {.path = "l", .type = Type::Symlink, .link = "docs"},
                 {.path = "l/via-link.txt", .data = "x"}});
    auto files = scene.extract();
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().display().starts_with("Archive is corrupted: ")) << files.error().display();
    // The place the write would have reached by following "l" into docs.
    EXPECT_FALSE(fs::exists(scene.target / "docs/via-link.txt"));
    scene.expect_nothing_outside();
}

// A link to outside is left out; a member below it would have been written
// through it, so the extraction fails rather than making a folder of that name.
TEST(FullExtraction, AMemberBelowALinkLeftOutFailsTheExtraction) {
    Scene scene("below-skipped.tar", ArchiveFormat::Tar,
                {{.path = "up", .type = Type::Symlink, .link = ".."}, {.path = "up/escaped.txt", .data = "x"}});
    auto files = scene.extract();
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().display().starts_with("Archive is corrupted: up/escaped.txt was refused"))
        << files.error().display();
    // exists follows links, and ".." from here is a real folder, so this would fail for a link
    // that was made as well as for a folder of that name.
    EXPECT_FALSE(fs::exists(scene.target / "up"));
    scene.expect_nothing_outside();
}

// Mode 0500 has no write bit, so applied as packed it would keep an ordinary user from writing
// locked/tool into the folder. The folder must end up with full owner rights and the mode 0 file
// with owner read, while the tool keeps its execute bit and loses the set-uid part of 04755.
TEST(FullExtraction, PermissionsLoseSetIdBitsAndFoldersStayOurs) {
    Scene scene("modes.tar", ArchiveFormat::Tar,
                {{.path = "locked/", .type = Type::Folder, .mode = 0500},
                 {.path = "locked/tool", .data = "#!/bin/sh\n", .mode = 04755},
                 {.path = "unreadable.txt", .data = "x", .mode = 0}});
    ASSERT_TRUE(scene.extract());
    EXPECT_EQ(fs::status(scene.target / "locked").permissions() & fs::perms::owner_all, fs::perms::owner_all);
    auto tool = fs::status(scene.target / "locked/tool").permissions();
    EXPECT_EQ(tool & fs::perms::set_uid, fs::perms::none);
    EXPECT_NE(tool & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE(fs::status(scene.target / "unreadable.txt").permissions() & fs::perms::owner_read, fs::perms::none);
}

TEST(FullExtraction, LimitsStopTheExtraction) {
    // Two members of 2 MiB each, so one limit can be crossed inside the first member and others
    // not before the second.
    std::vector<FixtureMember> bomb = {{.path = "a.bin", .data = std::string(2 << 20, '\0')},
                                       {.path = "b.bin", .data = std::string(2 << 20, '\0')}};
    // Each case sets the limit it is about and leaves the other fields at their defaults. With 3
    // MiB in total, a.bin fits and b.bin crosses at 4 MiB. With one entry, b.bin is one too many.
    // The last case raises the cap to 2^63 - 1 and the share to 100 %, so the reserve is the whole
    // volume. Its text stops before the amount, which depends on the disk.
    struct Case {
        ExtractionLimits limits;
        std::string text;
    } cases[] = {
        {{.max_member_bytes = 1 << 20}, "Extraction stopped: a.bin is larger than the 1 MiB limit for one file"},
        {{.max_total_bytes = 3 << 20}, "Extraction stopped: the archive unpacks to more than 3 MiB"},
        {{.max_entries = 1}, "Extraction stopped: the archive holds more than 1 entries"},
        {{.min_free_bytes = ~0ull >> 1, .min_free_percent = 100}, "Extraction stopped: less than"},
    };
    for (const auto& c : cases) {
        // A new scene per case, so what a stopped extraction may have written does not carry over
        // into the next.
        Scene scene("bomb.zip", ArchiveFormat::Zip, bomb);
        auto files = scene.extract(c.limits);
        ASSERT_FALSE(files) << c.text;
        EXPECT_TRUE(files.error().display().starts_with(c.text)) << files.error().display();
    }
}

TEST(ExtractionTarget, ExistingFoldersGetAKeepBothNameAndAFailedExtractionIsRemoved) {
    TempDir dir;
    fs::create_directory(dir / "photos");
    std::ofstream(dir / "photos" / "mine.jpg") << "keep me";
    fs::create_directory(dir / "photos (2)");
    auto folder = create_destination_folder(dir.path(), "photos");
    ASSERT_TRUE(folder) << folder.error().display();
    // "photos" and "photos (2)" are both taken, so the first free number is 3. The existing folder
    // is neither reused nor merged into.
    EXPECT_EQ(*folder, dir / "photos (3)");
    EXPECT_EQ(read_file(dir / "photos" / "mine.jpg"), "keep me");

    fs::path archive = dir / "photos.tar";
    // The failure comes at the third member, when ok.txt is already written: "l" points to its own
    // folder, so the link is made, and writing through it is refused. That leaves something for
    // the removal to clear.
    quillmoor::testing::write_archive(archive, ArchiveFormat::Tar,
                                      {{.path = "ok.txt", .data = "written first"},
                                       {.path = "l", .type = Type::Symlink, .link = "."},
                                       {.path = "l/x.txt", .data = "refused"}});
    auto files = extract_into_new_folder(archive.string(), *folder);
    ASSERT_FALSE(files);
    EXPECT_FALSE(fs::exists(*folder)) << "the half-written folder is removed";

    quillmoor::testing::write_archive(archive, ArchiveFormat::Tar, {{.path = "ok.txt", .data = "fine"}});
    // The failed run removed its folder, so a destination has to be created again before the
    // second extraction.
    auto fresh = create_destination_folder(dir.path(), "photos");
    ASSERT_TRUE(fresh);
    auto written = extract_into_new_folder(archive.string(), *fresh);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(*written, 1u);
    EXPECT_EQ(read_file(*fresh / "ok.txt"), "fine");
}

// A small volume keeps a reserve of its own size: a small archive unpacks
// onto it, and one that would not fit beside the reserve is refused.
TEST(FullExtraction, ASmallVolumeTakesWhatFitsBesideAReserveOfItsSize) {
    quillmoor::testing::jobs::TmpfsMount volume(16 << 20);
    // GTEST_SKIP returns from the test, so nothing below runs without the volume.
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // The archives are kept here and not on the volume, so their own size does not reduce the
    // space being measured.
    TempDir dir;
    fs::path small = dir / "small.zip";
    quillmoor::testing::write_archive(small, ArchiveFormat::Zip, {{.path = "note.txt", .data = "four"}});
    fs::create_directory(volume.path() / "small");
    auto files = extract_full_archive(small.string(), (volume.path() / "small").string());
    ASSERT_TRUE(files) << files.error().display();
    EXPECT_EQ(read_file(volume.path() / "small/note.txt"), "four");

    // 16 MiB less its 5 % reserve leaves about 15.2 MiB: 16 MiB of data crosses it.
    fs::path large = dir / "large.zip";
    // Sixteen parts of 1 MiB each: no single part comes near the size of the volume, and it is
    // their sum that crosses the reserve.
    std::vector<FixtureMember> parts;
    for (int i = 0; i < 16; ++i)
        parts.push_back({.path = fmt::format("part{}.bin", i), .data = std::string(1 << 20, 'x')});
    quillmoor::testing::write_archive(large, ArchiveFormat::Zip, parts);
    fs::create_directory(volume.path() / "large");
    auto refused = extract_full_archive(large.string(), (volume.path() / "large").string());
    ASSERT_FALSE(refused);
    // 5 % of 16 MiB is 819.2 KiB, shown as whole KiB.
    EXPECT_EQ(refused.error().display(), "Extraction stopped: less than 819 KiB would be left free on the disk");
}

// With default limits the reserve is 5 % of the volume, in whole KiB and at most 1 GiB. 16 MiB
// gives 819.2 KiB, cut to 819; 64,000,000 bytes give exactly 3,125 KiB; 500 GiB would give 25 GiB
// and is held at the cap. A volume of size zero reserves nothing.
TEST(ExtractionBudget, TheReserveIsAShareOfTheVolumeUpToItsCap) {
    struct Case {
        std::uint64_t volume;
        std::uint64_t reserve;
    } cases[] = {
        {16ull << 20, 819ull << 10},  // a small /tmp
        {64'000'000, 3'125ull << 10}, // a USB stick
        {10ull << 30, 512ull << 20},  // a small disk
        {500ull << 30, 1ull << 30},   // a large disk keeps the cap
        {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(free_space_reserve({}, c.volume), c.reserve) << c.volume;
}
