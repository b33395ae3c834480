/*
 * These tests run the file functions of the store against a temporary catalogue and, where needed,
 * real files in a temporary folder. They cover finding the source that owns a path, looking files
 * up, and inserting, refreshing and deleting file rows. Sources have to exist first, since file
 * rows are tied to them. Plain SQL sets up or reads rows beside the functions under test, and most
 * writes are followed by a check that each source's cached file count still agrees with its rows.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/temp_dir.hpp"
#include "persistence/files/lookups.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/files/writes.hpp"
#include "persistence/sources/write.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace files = quillmoor::persistence::files;
namespace sources = quillmoor::persistence::sources;
namespace fs = std::filesystem;
using models::source::CloudProvider;
using persistence::Connection;
using persistence::DbResult;

namespace {

// A failed batch marks the test as failed, but the assertion returns only from the lambda, so the
// calling test runs on.
void run_sql(qmt::TempCatalogue& cat, const std::string& sql) {
    on_writer(cat, [&](Connection& c) {
        auto done = c.execute_batch(sql);
        ASSERT_TRUE(done) << done.error().display();
    });
}

// Turns a result into text for one comparison: columns are joined by "|" and each row ends in a
// newline, so a row of 1 and null reads "1|NULL". Empty text leaves nothing between its
// separators, which tells it apart from null.
std::string query_text(qmt::TempCatalogue& cat, const std::string& sql) {
    std::string out;
    on_writer(cat, [&](Connection& c) {
        auto stmt = *c.prepare(sql);
        while (*stmt.step()) {
            for (int i = 0; i < stmt.column_count(); ++i) {
                auto v = *stmt.get<persistence::SqlValue>(i);
                out += i ? "|" : "";
                if (v.is_null())
                    out += "NULL";
                else if (auto* t = std::get_if<std::string>(&v.storage()))
                    out += *t;
                else if (auto* n = std::get_if<std::int64_t>(&v.storage()))
                    out += std::to_string(*n);
            }
            out += "\n";
        }
    });
    return out;
}

void expect_counts_exact(qmt::TempCatalogue& cat) {
    on_writer(cat, [](Connection& c) { EXPECT_TRUE(qmt::file_count_mismatches(c).empty()); });
}

// Folders are made first because a file stream does not create them. Opening truncates, so a
// second call replaces the content, and the temporary stream closes at the end of its statement,
// before the test reads the file.
void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

} // namespace

TEST(FileSources, ResolvesLocalPathsExactly) {
    qmt::TempDir dir;
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    fs::create_directories(dir / "data/photos/deep");
    // A path through this link shares no prefix with the source's path, so it matches only once
    // the link is resolved.
    fs::create_directory_symlink(dir / "data/photos", dir / "shortcut");
    write_file(dir / "data/photos/a.jpg", "x");
    auto photos = *sources::insert_local_source(db, "Photos", (dir / "data/photos").native(), {});
    auto deep = *sources::insert_local_source(db, "Deep", (dir / "data/photos/deep").native(), {});
    // This folder does not exist on disk and its path ends in a slash, so it cannot be resolved
    // and has to match by its text.
    auto ghost = *sources::insert_local_source(db, "Ghost", "/nonexistent/ghost/", {});
    (void)deep;
    // Photos contains Deep, so "deep/x" lies in both. Within accepts the source's folder and what
    // is below it, but not the sibling "photos2". Exact accepts only the folder itself, with or
    // without a trailing slash.
    struct Case {
        fs::path path;
        files::MatchMode mode;
        std::optional<std::int64_t> source;
    } cases[] = {
        {dir / "data/photos", files::MatchMode::Within, photos.id},
        {dir / "data/photos/a.jpg", files::MatchMode::Within, photos.id},
        {dir / "data/photos/deep/x", files::MatchMode::Within, photos.id}, // lower id wins
        {dir / "data/photos2/a.jpg", files::MatchMode::Within, std::nullopt},
        {dir / "data/PHOTOS/a.jpg", files::MatchMode::Within, std::nullopt}, // case-sensitive
        {dir / "shortcut/a.jpg", files::MatchMode::Within, photos.id},       // through the link
        {"/nonexistent/ghost/new.txt", files::MatchMode::Within, ghost.id},  // string comparison
        {dir / "data/photos/a.jpg", files::MatchMode::Exact, std::nullopt},
        {dir / "data/photos/", files::MatchMode::Exact, photos.id},
    };
    for (const auto& c : cases) {
        auto match = files::resolve_source(db, c.path.native(), c.mode);
        // A miss becomes an empty optional, so hits and misses go through the same comparison.
        EXPECT_EQ(match ? std::optional(match->source_id) : std::nullopt, c.source) << c.path;
        if (match) {
            EXPECT_EQ(match->source_type, "local");
        }
    }
    // No file named "a" exists there; a path that is not on disk still finds its source.
    EXPECT_EQ(files::find_source_for_path(db, (dir / "data/photos/a").native()), photos.id);
}

// A root of "/" already ends in a slash, so a rule that simply appended another would look for
// "//" and miss every ordinary path.
TEST(FileSources, RootSourceOwnsEveryAbsolutePath) {
    qmt::TempCatalogue cat;
    auto root = *sources::insert_local_source(cat.db(), "All", "/", {});
    EXPECT_EQ(files::find_source_for_path(cat.db(), "/nonexistent/x"), root.id);
}

TEST(FileSources, RemoteRoots) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto cloud = *sources::insert_cloud_source(db, "Drive", CloudProvider::Dropbox, "acct", std::nullopt);
    auto local = *sources::insert_local_source(db, "Local", "/l", {});
    auto cloud_root = fmt::format("/cloud-source/{}", cloud.id);
    // A remote id decides first: surrounding spaces are ignored, case is not, and "root", "/" and
    // the empty id all mean the root whatever the path says. Without an id the path decides, and
    // both "/" and the source's own "/cloud-source/<id>" count. A local source or an unknown id
    // never matches.
    struct Case {
        std::int64_t source;
        std::optional<std::string> remote_id;
        std::string path;
        bool rooted;
    } cases[] = {
        {cloud.id, "  root ", "/x", true},
        {cloud.id, "Root", "/x", false},
        {cloud.id, "/", "/x", true},
        {cloud.id, "", "/x", true},
        {cloud.id, std::nullopt, cloud_root + "/", true},
        {cloud.id, std::nullopt, cloud_root + "/x", false},
        {cloud.id, std::nullopt, "/", true},
        {cloud.id, "abc", "/cloud-source/999", false},
        {local.id, "root", "/", false},
        {999, "root", "/", false},
    };
    for (const auto& c : cases) {
        auto match = files::remote_source_rooted_at(db, c.source, c.remote_id, c.path);
        EXPECT_EQ(match.has_value(), c.rooted) << c.source << " " << c.remote_id.value_or("-") << " " << c.path;
        if (match) {
            EXPECT_EQ(*match, (files::SourceMatch{"Drive", "cloud", cloud.id}));
        }
    }
}

TEST(FileSources, CloudAccountLookups) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto dbx = *sources::insert_cloud_source(db, "D", CloudProvider::Dropbox, "acct-d", std::nullopt);
    // This row takes the id after the cloud source, so the odd row inserted next is found at
    // dbx.id + 2.
    auto net = *sources::insert_network_source(
        db, {"N", "webdav", "dav://n", "https://n", support::json::Json::object(), std::nullopt});
    // Plain SQL is used because the typed insert takes a CloudProvider and could not store the
    // provider text 'box'.
    run_sql(cat, "INSERT INTO sources (type, name, provider, account_id, created_at) "
                 "VALUES ('cloud', 'odd', 'box', 'acct-x', 0)");
    auto info = files::get_cloud_source_info(db, dbx.id);
    // There are two layers to check: the outer one says whether the lookup worked, the inner one
    // whether it found a cloud source.
    ASSERT_TRUE(info && *info);
    EXPECT_EQ(**info, (std::pair<std::string, CloudProvider>{"acct-d", CloudProvider::Dropbox}));
    auto odd = files::get_cloud_source_info(db, dbx.id + 2);
    ASSERT_TRUE(odd && *odd);
    // A provider text that is not recognised reads as OneDrive rather than as an error.
    EXPECT_EQ((*odd)->second, CloudProvider::OneDrive);
    // A network source is no error either: the lookup succeeds and yields nothing.
    EXPECT_FALSE(*files::get_cloud_source_info(db, net.id));
    EXPECT_EQ(files::get_source_id_for_cloud_account(db, "acct-d", CloudProvider::Dropbox), dbx.id);
    // Account and provider must both match; the account alone is not enough.
    EXPECT_FALSE(files::get_source_id_for_cloud_account(db, "acct-d", CloudProvider::OneDrive));
}

TEST(FileLookups, ByIdByPathsAndExistence) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    // Files 10 and 11 share one path in two sources, so a single path can yield two ids.
    run_sql(cat, "INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'a', '/a', 0), "
                 "(2, 'local', 'b', '/b', 0);"
                 "INSERT INTO files (id, source_id, name, extension, path, size, modified_at, is_bundle) VALUES "
                 "(10, 1, 'x.txt', 'txt', '/p/x.txt', 5, 7, 0), (11, 2, 'x.txt', 'txt', '/p/x.txt', 6, 8, 0), "
                 "(12, 1, 'Y', NULL, '/p/Y', 1, 1, 1);");
    // One path is absent and one differs from "/p/Y" only in case. Both are left out of the answer
    // without an error.
    std::vector<std::string> paths = {"/p/x.txt", "/p/none", "/p/y"};
    auto found = files::get_file_ids_by_paths(db, paths);
    ASSERT_TRUE(found) << found.error();
    // Sorted here so that the test does not depend on the order in which the rows come back.
    std::sort(found->begin(), found->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(*found, (std::vector<files::FileIdInfo>{{10, 1, "/p/x.txt"}, {11, 2, "/p/x.txt"}}));
    support::json::OrderedJson j = (*found)[0];
    // The exact text is compared, so the order of the keys is part of what is checked.
    EXPECT_EQ(j.dump(), R"({"id":10,"source_id":1,"path":"/p/x.txt"})");
    EXPECT_TRUE(files::get_file_ids_by_paths(db, std::vector<std::string>{})->empty());

    EXPECT_TRUE(files::file_exists_in_index(db, 1, "/p/Y"));
    EXPECT_FALSE(files::file_exists_in_index(db, 1, "/p/y"));
    EXPECT_FALSE(files::file_exists_in_index(db, 3, "/p/Y"));

    on_writer(cat, [](Connection& c) {
        auto file = files::get_file_by_id(c, 10);
        ASSERT_TRUE(file && *file);
        EXPECT_EQ((*file)->path, "/p/x.txt");
        EXPECT_FALSE((*file)->is_bundle);
        EXPECT_FALSE(*files::get_file_by_id(c, 99));
    });
}

TEST(FileLookups, TooManyPathsIsAnError) {
    qmt::TempCatalogue cat;
    // Past SQLite's bound-value limit (32766 upstream, 250000 in Debian's build).
    std::vector<std::string> paths(250001, "/p");
    // All entries are the same path, so it is the length of the list that passes the limit, not
    // the number of distinct paths.
    auto found = files::get_file_ids_by_paths(cat.db(), paths);
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("Failed to look up file IDs: ")) << found.error();
}

// A copy over a file already catalogued keeps the row (and so its tags and
// label) and brings its size and time up to date.
TEST(FileWrites, CopiedFileInsertsOnceAndRefreshes) {
    qmt::TempDir dir;
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto src = *sources::insert_local_source(db, "Docs", (dir / "docs").native(), {});
    auto file = dir / "docs/sub/Report.PDF";
    write_file(file, "12345");

    // The first copy returns the id of its new row; the repeat further down returns nothing,
    // because it only refreshes that row.
    auto id = files::insert_copied_file(db, file);
    ASSERT_TRUE(id);
    expect_counts_exact(cat);
    EXPECT_EQ(query_text(cat, fmt::format("SELECT source_id, name, extension, path, size, parent_path FROM files "
                                          "WHERE id = {}",
                                          *id)),
              fmt::format("{}|Report.PDF|pdf|{}|5|{}\n", src.id, file.native(), (dir / "docs/sub").native()));
    // The tag and the label would be lost if the row were deleted and inserted again. Setting the
    // time to 1 makes the refresh visible even when both writes fall within the same clock tick.
    run_sql(cat, fmt::format("INSERT INTO tags (id, name, created_at) VALUES (1, 't', 0);"
                             "INSERT INTO file_tags (file_id, tag_id, created_at) VALUES ({}, 1, 0);"
                             "INSERT INTO file_color_labels (file_id, color_label_id, created_at) VALUES ({}, 1, 0);"
                             "UPDATE files SET modified_at = 1 WHERE id = {};",
                             *id, *id, *id));

    write_file(file, "1234567890");
    EXPECT_FALSE(files::insert_copied_file(db, file));
    expect_counts_exact(cat);
    // One row with the old id shows that it was updated in place. The size went from 5 to 10, and
    // the last 1 means that the time moved on from the value set by hand.
    EXPECT_EQ(query_text(cat, "SELECT COUNT(*), MIN(id), MIN(size), MIN(modified_at) > 1 FROM files"),
              fmt::format("1|{}|10|1\n", *id));
    EXPECT_EQ(query_text(cat, "SELECT COUNT(*) FROM file_tags"), "1\n");
    EXPECT_EQ(query_text(cat, "SELECT COUNT(*) FROM file_color_labels"), "1\n");
    EXPECT_EQ(*sources::cached_file_count(db, src.id), 1);
}

TEST(FileWrites, CopiedFileOutsideSourcesOrUnreadableWritesNothing) {
    qmt::TempDir dir;
    qmt::TempCatalogue cat;
    ASSERT_TRUE(sources::insert_local_source(cat.db(), "Docs", (dir / "docs").native(), {}));
    write_file(dir / "elsewhere/a.txt", "x");
    // The byte \xff makes this name invalid UTF-8. The file exists inside the source, so only its
    // name can be the reason for refusing it.
    write_file(dir / "docs/bad\xff.txt", "x");
    EXPECT_FALSE(files::insert_copied_file(cat.db(), dir / "elsewhere/a.txt"));
    EXPECT_FALSE(files::insert_copied_file(cat.db(), dir / "docs/missing.txt"));
    EXPECT_FALSE(files::insert_copied_file(cat.db(), dir / "docs/bad\xff.txt"));
    EXPECT_EQ(query_text(cat, "SELECT COUNT(*) FROM files"), "0\n");
}

TEST(FileWrites, CloudFileUpsertsByPath) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto src = *sources::insert_cloud_source(db, "D", CloudProvider::Dropbox, "a", std::nullopt);
    // The name ends in a dot, so its extension is stored as empty text and not as null. A missing
    // time is stored as 0, a missing MIME type as null.
    auto first = files::insert_cloud_file(db, src.id, "r1", "notes.", "/dir/notes.", 3, std::nullopt, std::nullopt);
    ASSERT_TRUE(first);
    expect_counts_exact(cat);
    EXPECT_EQ(
        query_text(cat, "SELECT name, extension, size, modified_at, remote_id, mime_type, parent_path FROM files"),
        "notes.||3|0|r1|NULL|/dir\n");
    // Only source and path are the same as before; remote id, name, size and time all differ. The
    // old id comes back, so the path identifies the row and not the remote id.
    auto second = files::insert_cloud_file(db, src.id, "r2", "Notes.MD", "/dir/notes.", 9, 77, "text/markdown");
    EXPECT_EQ(second, first);
    expect_counts_exact(cat);
    EXPECT_EQ(
        query_text(cat, "SELECT name, extension, size, modified_at, remote_id, mime_type, parent_path FROM files"),
        "Notes.MD|md|9|77|r2|text/markdown|/dir\n");
    EXPECT_EQ(*sources::cached_file_count(db, src.id), 1);
    EXPECT_FALSE(files::insert_cloud_file(db, 999, "r", "x", "/x", 1, std::nullopt, std::nullopt)); // no source
    expect_counts_exact(cat);
}

TEST(FileWrites, DeletingByIdsCountsArchiveMembersPerSource) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    // Archive 1 holds 2 and 3, and 3 is itself an archive that holds 4. The cached counts, 5 and
    // 2, are set by hand to match the rows.
    run_sql(cat,
            "INSERT INTO sources (id, type, name, path, created_at, file_count) VALUES "
            "(1, 'local', 'a', '/a', 0, 5), (2, 'local', 'b', '/b', 0, 2);"
            "INSERT INTO files (id, source_id, name, path, size, modified_at, archive_id) VALUES "
            "(1, 1, 'z.zip', '/a/z.zip', 1, 0, NULL), (2, 1, 'm1', '/a/z.zip/m1', 1, 0, 1),"
            "(3, 1, 'in.zip', '/a/z.zip/in.zip', 1, 0, 1), (4, 1, 'deep', '/a/z.zip/in.zip/deep', 1, 0, 3),"
            "(5, 1, 'keep', '/a/keep', 1, 0, NULL), (6, 2, 'x', '/b/x', 1, 0, NULL), (7, 2, 'y', '/b/y', 1, 0, NULL);");
    // Deleting 1 also takes 2, 3 and 4, so source 1 goes from 5 to 1. Deleting 6 takes source 2
    // from 2 to 1. Id 404 has no row and is passed over.
    std::vector<std::int64_t> ids = {1, 6, 404};
    ASSERT_TRUE(files::delete_files_by_ids(db, ids));
    expect_counts_exact(cat);
    EXPECT_EQ(query_text(cat, "SELECT id, file_count FROM sources ORDER BY id"), "1|1\n2|1\n");
    // An empty list counts as success.
    EXPECT_TRUE(files::delete_files_by_ids(db, std::vector<std::int64_t>{}));
}

// A long id list is counted in one statement and deleted in one transaction.
TEST(FileWrites, DeletingManyIds) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto src = *sources::insert_cloud_source(db, "D", CloudProvider::Dropbox, "a", std::nullopt);
    on_writer(cat, [&](Connection& c) {
        // One transaction around the inserts spares a commit for each of the 1300 rows.
        ASSERT_TRUE(c.execute_batch("BEGIN"));
        for (int i = 0; i < 1300; ++i)
            ASSERT_TRUE(
                c.execute("INSERT INTO files (source_id, name, path, size, modified_at) VALUES (?1, 'f', ?2, 1, 0)",
                          src.id, fmt::format("/f{}", i)));
        // The plain inserts above do not touch the cached count, so it is brought into line before
        // the deletion relies on it.
        ASSERT_TRUE(c.execute("UPDATE sources SET file_count = 1300 WHERE id = ?1", src.id));
        ASSERT_TRUE(c.execute_batch("COMMIT"));
    });
    std::vector<std::int64_t> ids(1234);
    // Fills in 1 to 1234, which are the ids of the first rows because the table was empty before.
    std::iota(ids.begin(), ids.end(), 1);
    ASSERT_TRUE(files::delete_files_by_ids(db, ids));
    expect_counts_exact(cat);
    // 1300 - 1234 = 66 rows are left.
    EXPECT_EQ(*sources::cached_file_count(db, src.id), 66);
}

TEST(FileWrites, FailedDeletionChangesNothing) {
    qmt::TempCatalogue cat;
    // The trigger aborts any deletion of a file row, which makes the delete fail in the middle of
    // its work.
    run_sql(cat,
            "INSERT INTO sources (id, type, name, path, created_at, file_count) VALUES (1, 'local', 'a', '/a', 0, 1);"
            "INSERT INTO files (id, source_id, name, path, size, modified_at) VALUES (1, 1, 'x', '/a/x', 1, 0);"
            "CREATE TRIGGER refuse BEFORE DELETE ON files BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto deleted = files::delete_files_by_ids(cat.db(), std::vector<std::int64_t>{1});
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "Failed to delete files from database: refused");
    // The row is still there, so the cached count must still be 1; a count already lowered would
    // have to be rolled back with the deletion.
    expect_counts_exact(cat);
    EXPECT_EQ(query_text(cat, "SELECT COUNT(*) FROM files"), "1\n");
}

TEST(FileWrites, ParentFolderIsTrackedOnlyWhenLeftEmpty) {
    qmt::TempDir dir;
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto src = *sources::insert_local_source(db, "Docs", (dir / "docs").native(), {});
    fs::create_directories(dir / "docs/a_b");
    fs::create_directories(dir / "docs/full");
    // This folder differs from "a_b" only where the underscore stands. If the underscore acted as
    // a LIKE wildcard, this file would make the empty folder look occupied.
    write_file(dir / "docs/aXb/other.txt", "x");
    write_file(dir / "docs/full/kept.txt", "x");
    ASSERT_TRUE(files::insert_copied_file(db, dir / "docs/aXb/other.txt"));
    ASSERT_TRUE(files::insert_copied_file(db, dir / "docs/full/kept.txt"));

    files::ensure_parent_folder_tracked(db, src.id, dir / "docs/a_b/gone.txt");     // empty: tracked
    files::ensure_parent_folder_tracked(db, src.id, dir / "docs/full/gone.txt");    // still has a file
    files::ensure_parent_folder_tracked(db, src.id, dir / "docs/missing/gone.txt"); // not on disk
    // Only the empty folder that exists on disk gets a row, and its parent is the source's own
    // folder.
    EXPECT_EQ(query_text(cat, "SELECT path, name, parent_path FROM folders"),
              fmt::format("{}|a_b|{}\n", (dir / "docs/a_b").native(), (dir / "docs").native()));
    // Another file gone from the same folder must not add a second row.
    files::ensure_parent_folder_tracked(db, src.id, dir / "docs/a_b/again.txt");
    EXPECT_EQ(query_text(cat, "SELECT COUNT(*) FROM folders"), "1\n");
}
