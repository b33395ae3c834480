/*
 * Checks how a path is compared with the sources already in a catalogue. normalize_path resolves
 * symbolic links and ends the result in a slash, and find_overlapping_source reports a source that
 * the path lies inside or one that lies within the path. The catalogue tests insert sources first,
 * then overlap_of folds the answer into an Outcome, so one comparison covers both the name and the
 * direction.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/temp_dir.hpp"
#include "persistence/sources/overlap.hpp"
#include "persistence/sources/write.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace sources = quillmoor::persistence::sources;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::string source; // name, or "" for no overlap
    // True when the path holds the source, false when it lies inside: with a source at
    // /nonexistent/a/Photos, asking for /nonexistent/a gives true and /nonexistent/a/Photos/2020
    // gives false.
    bool contains = false;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << (o.source.empty() ? "none" : o.source) << (o.contains ? " (contains)" : "");
}

// The result has two layers: the outer one fails on an error, the inner one is empty when nothing
// overlaps. An error is recorded as a test failure before the empty Outcome is returned.
Outcome overlap_of(const persistence::store::Database& db, const std::string& path) {
    auto found = sources::find_overlapping_source(db, path);
    EXPECT_TRUE(found) << found.error();
    if (!found || !*found) return {};
    return {(*found)->source.name, (*found)->contains};
}

} // namespace

TEST(SourceOverlap, NormalisesThroughTheFileSystem) {
    qmt::TempDir dir;
    fs::create_directories(dir / "real/sub");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The temporary directory may itself be reached through a link, so the expected text starts
    // from its resolved form.
    auto real = fs::canonical(dir / "real").native();
    EXPECT_EQ(sources::normalize_path((dir / "link/sub").native()), real + "/sub/");
    EXPECT_EQ(sources::normalize_path((dir / "real/./sub/..").native()), real + "/");
    EXPECT_EQ(sources::normalize_path("/no/such/place"), "/no/such/place/");
    EXPECT_EQ(sources::normalize_path("/no/such/place/"), "/no/such/place/");
    EXPECT_EQ(sources::normalize_path(""), "/");
    // '\' is a name character on Linux, never a separator.
    EXPECT_EQ(sources::normalize_path("/no/such\\place"), "/no/such\\place/");
}

TEST(SourceOverlap, InsideContainsAndNeither) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    // None of these folders exist, so the text of the paths decides. Photos is given with a
    // closing slash and Music without, which must make no difference.
    ASSERT_TRUE(sources::insert_local_source(db, "Photos", "/nonexistent/a/Photos/", {}));
    ASSERT_TRUE(sources::insert_local_source(db, "Music", "/nonexistent/a/Music", {}));
    ASSERT_TRUE(sources::insert_local_source(db, "Docs", "/nonexistent/b/Docs", {}));
    struct Case {
        const char* path;
        Outcome expected;
    } cases[] = {
        {"/nonexistent/a/Photos/2020", {"Photos", false}},
        {"/nonexistent/a/Music/x/y/", {"Music", false}},
        {"/nonexistent/a", {"Photos", true}}, // the first in load order
        {"/nonexistent/a/Photo", {}},
        {"/nonexistent/a/Photos", {}}, // the same path is no overlap
        {"/nonexistent/b/docs/x", {}}, // names are case-sensitive
        {"/nonexistent/b/Docs2", {}},
        {"/", {"Photos", true}},
    };
    for (const auto& c : cases) EXPECT_EQ(overlap_of(db, c.path), c.expected) << c.path;
}

TEST(SourceOverlap, SymbolicLinksAreResolvedBeforeComparing) {
    qmt::TempDir dir;
    qmt::TempCatalogue cat;
    fs::create_directories(dir / "real/photos/2020");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The source goes in through the link and the questions come through the real folder, so they
    // match only when links are resolved.
    ASSERT_TRUE(sources::insert_local_source(cat.db(), "Photos", (dir / "link/photos").native(), {}));
    EXPECT_EQ(overlap_of(cat.db(), (dir / "real/photos/2020").native()), (Outcome{"Photos", false}));
    EXPECT_EQ(overlap_of(cat.db(), (dir / "real").native()), (Outcome{"Photos", true}));
}

// A source at the root does not swallow a folder on a mounted volume.
TEST(SourceOverlap, VolumesDoNotOverlap) {
    qmt::TempCatalogue cat;
    ASSERT_TRUE(sources::insert_local_source(cat.db(), "Everything", "/", {}));
    EXPECT_EQ(overlap_of(cat.db(), "/mnt/disk/x"), Outcome{});
    EXPECT_EQ(overlap_of(cat.db(), "/nonexistent/x"), (Outcome{"Everything", false}));
}

TEST(SourceOverlap, DisconnectedAndRemoteSourcesAreIgnored) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto gone = *sources::insert_local_source(db, "Gone", "/nonexistent/g", {});
    ASSERT_TRUE(
        sources::update_source_sync_status(db, gone.id, models::source::SyncStatus::Disconnected, std::nullopt));
    // The endpoint /nonexistent would hold the path asked about if remote sources were compared.
    ASSERT_TRUE(sources::insert_network_source(
        db, {"Share", "webdav", "dav://x", "/nonexistent", support::json::Json::object(), std::nullopt}));
    EXPECT_EQ(overlap_of(db, "/nonexistent/g/x"), Outcome{});
}
