/*
 * Checks how a reported change is vetted and then read from disk. check_change_path decides from
 * the path text and the source roots whether a change belongs to the source, and the cases for it
 * need no files. examine_change takes a path with a change type and answers with an action plus
 * the details that action needs, so its tests first lay out real files, folders and links in a
 * temporary directory.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "indexer/file_changes/examine.hpp"
#include "indexer/file_changes/source_paths.hpp"
#include "indexer/walk_fixtures.hpp"

namespace quillmoor::indexer::file_changes {
namespace {

namespace fs = std::filesystem;

TEST(ChangePaths, OnlyCleanPathsInsideTheSourceAndOutsideNestedSources) {
    const std::vector<std::string> others{"/home/u/docs/inner", "/srv/elsewhere", "/home/u/docs"};
    // The root is given with a trailing slash, yet "/home/u/docs/a.txt" has to match it. The other
    // sources include this source's own folder, which must not count as nested, or every path
    // below it would be refused.
    SourceRoots roots{3, "/home/u/docs/", others};
    struct Case {
        const char* path;
        bool allowed;
    };
    // "innerx" and "docsx" guard the component boundary: a bare prefix comparison would take the
    // first for the nested source "inner" and the second for part of "docs". A backslash is an
    // ordinary character in a name here, while the byte 0xff makes a path invalid UTF-8.
    const Case cases[] = {
        {"/home/u/docs/a.txt", true},
        {"/home/u/docs/sub/Photo.JPG", true},
        {"/home/u/docs/back\\slash", true},
        {"/home/u/docs/innerx/f", true},
        {"/home/u/docs", false},            // the root itself has no row
        {"/home/u/docsx/f", false},         // a sibling sharing the prefix
        {"/home/u/.ssh/id_ed25519", false}, // outside
        {"/home/u/docs/../.ssh/id", false},
        {"/home/u/docs/./a", false},
        {"/home/u/docs//a", false},
        {"/home/u/docs/a/", false},
        {"home/u/docs/a", false},
        {"", false},
        {"/home/u/docs/inner/f", false}, // another source's folder nested inside this one
        {"/home/u/docs/inner", false},
        {"/home/u/docs/bad\xff", false},
    };
    for (const auto& c : cases) {
        auto checked = check_change_path(c.path, roots);
        EXPECT_EQ(checked.has_value(), c.allowed) << c.path;
        // A refusal has to quote the path it refused.
        if (!checked) {
            EXPECT_NE(checked.error().find(c.path), std::string::npos) << checked.error();
        }
    }
}

// The root "/" already ends in its separator, so adding another before comparing would ask for
// "//" and refuse "/home/u/a". The root itself is still refused, as it is for other sources.
TEST(ChangePaths, ASourceAtTheSystemRootDoesNotTakeInVolumesCataloguedOnTheirOwn) {
    const std::vector<std::string> others{"/media/stick"};
    SourceRoots roots{1, "/", others};
    EXPECT_TRUE(check_change_path("/home/u/a", roots));
    EXPECT_FALSE(check_change_path("/media/stick/a", roots));
    EXPECT_FALSE(check_change_path("/", roots));
}

TEST(ExaminedChanges, EachChangeTypeReadsWhatItNeeds) {
    testing::TempDir dir;
    testing::write_file(dir / "Notes.TXT", "hello");
    testing::write_file(dir / "pack.tar.gz", "x");
    testing::write_file(dir / "folder/kept");
    testing::set_mtime(dir / "old", -10);
    fs::create_symlink(dir / "Notes.TXT", dir / "link");
    auto at = [&](const char* rel) { return (dir / rel).string(); };

    // The name keeps its case while the extension is lowered and has no dot, so "Notes.TXT" gives
    // "txt". The size 5 is the length of "hello".
    auto file = examine_change({at("Notes.TXT"), "modified"});
    ASSERT_EQ(file.action, ReportedAction::WriteFile);
    EXPECT_EQ(file.file.name, "Notes.TXT");
    EXPECT_EQ(file.file.extension, "txt");
    EXPECT_EQ(file.file.size, 5u);
    EXPECT_FALSE(file.is_archive);
    EXPECT_TRUE(examine_change({at("pack.tar.gz"), "created"}).is_archive);
    // The size of the link itself would be the length of its target path, so 5 shows that the
    // target was read.
    EXPECT_EQ(examine_change({at("link"), "modified"}).file.size, 5u) << "links are followed";

    struct Case {
        const char* rel;
        const char* type;
        ReportedAction action;
    };
    // The type and the disk decide together: "folder" is skipped as modified but recorded as
    // dir_created, and a missing file fails as modified instead of turning into a deletion.
    // "renamed" is not a type handled here, so it is skipped although the file exists.
    const Case cases[] = {
        {"folder", "modified", ReportedAction::Skip},       {"missing", "modified", ReportedAction::Failed},
        {"old", "modified", ReportedAction::Failed},        {"folder", "dir_created", ReportedAction::RecordFolder},
        {"folder/gone", "deleted", ReportedAction::Delete}, {"Notes.TXT", "renamed", ReportedAction::Skip},
    };
    for (const auto& c : cases)
        EXPECT_EQ(examine_change({at(c.rel), c.type}).action, c.action) << c.rel << " " << c.type;

    EXPECT_NE(examine_change({at("missing"), "modified"}).error.find("No such file"), std::string::npos);
    // "folder" exists because "folder/kept" was written into it, whereas "nowhere" was not
    // created. The flag thus separates a path that went alone from one whose parent is gone too.
    EXPECT_TRUE(examine_change({at("folder/gone"), "deleted"}).parent_is_directory);
    EXPECT_FALSE(examine_change({at("nowhere/gone"), "deleted"}).parent_is_directory);
    EXPECT_EQ(examine_change({at("folder"), "dir_created"}).folder_name, "folder");
}

// A long copy writes under a hidden partial name beside its target; with
// hidden files catalogued, its changes still reach us and must not become rows.
TEST(ExaminedChanges, OurPartialCopiesAreNeverCatalogued) {
    testing::TempDir dir;
    auto at = [&](const std::string& rel) { return (dir / rel).string(); };
    // The form is a leading dot, an optional target name, then ".quillmoor-part-" and two numbers
    // joined by a dash at the very end. The look-alikes below break it by lacking the dot, having
    // one number, a letter for a number or a further suffix, or ending in "tmp".
    const char* partial[] = {".movie.mkv.quillmoor-part-4242-0", ".quillmoor-part-4242-17",
                             "sub/.a.b.quillmoor-part-1-2"};
    // Only our exact forms: look-alikes and WebDAV's upload name are a user's files here.
    const char* kept[] = {"movie.mkv.quillmoor-part-4242-0", ".x.quillmoor-part-12", ".x.quillmoor-part-a-1",
                          ".x.quillmoor-part-1-2.txt",       "x.quillmoor-tmp",      ".x.quillmoor-tmp"};
    // The files really exist, so a Skip below comes from the name and not from a failed read.
    for (const char* rel : partial) testing::write_file(dir / rel, "half");
    for (const char* rel : kept) testing::write_file(dir / rel, "whole");

    for (const char* rel : partial) {
        for (const char* type : {"created", "modified", "dir_created"})
            EXPECT_EQ(examine_change({at(rel), type}).action, ReportedAction::Skip) << rel << " " << type;
        // Deletions pass the name check, so a row that already has such a name can still go. The
        // file is still on disk at this point: the reported type is taken at its word.
        EXPECT_EQ(examine_change({at(rel), "deleted"}).action, ReportedAction::Delete) << rel;
    }
    for (const char* rel : kept)
        EXPECT_EQ(examine_change({at(rel), "created"}).action, ReportedAction::WriteFile) << rel;
}

} // namespace
} // namespace quillmoor::indexer::file_changes
