/*
 * Runs the commands that list and extract archives against real archive files in a temporary
 * folder. The fixture registers the commands and stores one local source; each test then writes
 * archives into its folder and adds a catalogue row for each, whose id is all a command is given.
 * Results are checked in the answer, on disk, in the catalogue and in the recorded events. A fresh
 * fixture for each test keeps ids and events from leaking into the next.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/archives.hpp"
#include "commands/command_fixture.hpp"
#include "helpers/archive_fixtures.hpp"
#include "persistence/db/database.hpp"

using namespace quillmoor;
using archives::ArchiveFormat;
using persistence::Connection;
using persistence::DbResult;
using support::json::Json;
namespace qt = quillmoor::testing;
using qt::FixtureMember;
namespace fs = std::filesystem;

namespace {

// Deliberately not in path order, so a listing that begins with a/one.jpg shows that the answer is
// sorted.
const std::vector<FixtureMember> PHOTOS = {
    {.path = "b/two.jpg", .data = "2"},
    {.path = "a/one.jpg", .data = "1"},
    {.path = "readme.txt", .data = "hello"},
};

class ArchiveCommands : public ::testing::Test {
protected:
    qt::CommandFixture f;
    qt::TempDir root;
    std::int64_t source = 0;

    void SetUp() override {
        commands::register_archive_commands(f.registry);
        source = sql_id("INSERT INTO sources (type, name, path, created_at) VALUES ('local', 'root', ?1, 0)",
                        root.path().string());
    }
    // Runs an insert with one bound text and returns the new row's id. Both steps use the same
    // connection, because SQLite keeps the last row id per connection. A failure is recorded in
    // the test and gives 0.
    std::int64_t sql_id(std::string_view sql, const std::string& text) {
        auto id = f.cat.db().with_connection_mut([&](Connection& c) -> DbResult<std::int64_t> {
            TRY(c.execute(sql, text));
            return c.last_insert_rowid();
        });
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(0);
    }
    // An archive on disk inside the source, catalogued as a top-level row.
    std::int64_t catalogued(const char* name, ArchiveFormat format, const std::vector<FixtureMember>& members) {
        qt::write_archive(root / name, format, members);
        return f.cat.add_file(source, (root / name).string());
    }
    // Turns an error of the command into an object with a "failure" key, so tests read both
    // outcomes from one Json. An extraction that ends as ArchiveNotFound or ExtractionFailed is an
    // ordinary answer with a "type" and does not come back as "failure".
    Json call(std::string_view command, std::int64_t archive_id) {
        auto out = invoke_and_wait(f.registry, command, Json{{"archiveId", archive_id}});
        if (!out) return Json{{"failure", out.error()}};
        return Json::parse(out->dump());
    }
    std::vector<qt::RecordingEmitter::Event> events(std::string_view name) {
        std::vector<qt::RecordingEmitter::Event> out;
        for (const auto& e : f.sink->events())
            if (e.name == name) out.push_back(e);
        return out;
    }
};

} // namespace

// The first call writes the member rows and the second must give the same answer from them.
TEST_F(ArchiveCommands, FirstLookIndexesAndAnnouncesTheCountLaterLooksOnlyRead) {
    auto archive = catalogued("photos.zip", ArchiveFormat::Zip, PHOTOS);
    auto first = call("get_archive_contents", archive);
    ASSERT_TRUE(first.is_array()) << first.dump();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0]["archivePath"], "a/one.jpg");
    EXPECT_EQ(first[1]["archivePath"], "b/two.jpg");
    // A member's path is the archive's path, a colon and the path inside the archive.
    EXPECT_EQ(first[0]["path"], (root / "photos.zip").string() + ":a/one.jpg");
    EXPECT_EQ(first[0]["archiveId"], archive);
    auto counts = events("source-counts-changed");
    ASSERT_EQ(counts.size(), 1u);
    // The count is 4: the archive's own row and its three members.
    EXPECT_EQ(counts[0].payload.dump(), fmt::format(R"({{"sourceId":{},"fileCount":4}})", source));

    EXPECT_EQ(call("get_archive_contents", archive), first);
    EXPECT_EQ(events("source-counts-changed").size(), 1u) << "no second indexing, no second event";
    f.cat.expect_counts_hold();
}

TEST_F(ArchiveCommands, BrowsingFailuresSayWhatIsMissing) {
    auto archive = catalogued("photos.zip", ArchiveFormat::Zip, PHOTOS);
    // Indexes the archive first, as the member row picked next does not exist before that.
    ASSERT_TRUE(call("get_archive_contents", archive).is_array());
    auto member = f.cat.count("SELECT id FROM files WHERE archive_id IS NOT NULL LIMIT 1");
    auto gone = catalogued("gone.tar", ArchiveFormat::Tar, PHOTOS);
    // Only the file goes; its row stays, so the lookup succeeds and the failure comes from the
    // disk.
    fs::remove(root / "gone.tar");
    std::ofstream(root / "broken.zip") << "not a zip at all";
    auto broken = f.cat.add_file(source, (root / "broken.zip").string());
    // The row has a remote_id but belongs to a local source, so it is taken for a remote file and
    // then fails on the kind of its source.
    auto remote = sql_id("INSERT INTO files (source_id, name, path, size, modified_at, remote_id) "
                         "VALUES (1, 'r.zip', '/r.zip', 0, 0, ?1)", // source 1: the fixture's only source
                         "id:remote");

    struct Case {
        std::int64_t id;
        std::string failure;
    } cases[] = {
        {member, "Archive not found: Query returned no rows"},
        {424242, "Archive not found: Query returned no rows"},
        {gone, "Archive file not found: " + (root / "gone.tar").string()},
        {broken, "Failed to index archive: Archive is corrupted: "},
        {remote, "File source is not a remote source"},
    };
    for (const auto& c : cases) {
        auto answer = call("get_archive_contents", c.id);
        ASSERT_TRUE(answer.contains("failure")) << answer.dump();
        // Compares only the beginning, because the message for the broken archive goes on with a
        // detail that is not fixed here.
        EXPECT_TRUE(answer["failure"].get<std::string>().starts_with(c.failure)) << answer.dump();
    }
}

TEST_F(ArchiveCommands, ExtractionUnpacksBesideTheArchiveUnderAFreeNameAndAnnouncesTheSource) {
    auto archive = catalogued("photos.tar.gz", ArchiveFormat::TarGz, PHOTOS);
    // Takes the name the extraction would choose first, photos.tar.gz without both its endings, so
    // the files must go to "photos (2)" and the user's folder must stay as it was.
    fs::create_directory(root / "photos");
    std::ofstream(root / "photos" / "mine.txt") << "keep";

    auto answer = call("extract_archive", archive);
    EXPECT_EQ(answer.dump(),
              Json({{"type", "Success"}, {"files_extracted", 3}, {"destination_path", (root / "photos (2)").string()}})
                  .dump());
    EXPECT_EQ(qt::read_file(root / "photos (2)" / "a" / "one.jpg"), "1");
    EXPECT_EQ(qt::read_file(root / "photos" / "mine.txt"), "keep");
    // Looks the files up by their full paths, so rows under the older "photos" folder could not
    // make up the number.
    auto catalogued_files =
        f.cat.count(fmt::format("SELECT COUNT(*) FROM files WHERE source_id = {} AND path IN "
                                "('{}', '{}', '{}')",
                                source, (root / "photos (2)/a/one.jpg").string(),
                                (root / "photos (2)/b/two.jpg").string(), (root / "photos (2)/readme.txt").string()));
    EXPECT_EQ(catalogued_files, 3) << "the new folder is in the catalogue";
    f.cat.expect_counts_hold();
    auto changed = events("local-files-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].payload.dump(), fmt::format(R"({{"source_id":{}}})", source));
}

TEST_F(ArchiveCommands, ExtractionOutcomesForMissingHostileAndRemoteArchives) {
    auto gone = catalogued("gone.zip", ArchiveFormat::Zip, PHOTOS);
    fs::remove(root / "gone.zip");
    // The link l points to its own folder and the last member is to be written through it, which
    // is refused. The plain ok.txt comes first, so there is something to clear away when the
    // extraction fails.
    auto hostile = catalogued("hostile.tar", ArchiveFormat::Tar,
                              {{.path = "ok.txt", .data = "x"},
                               {.path = "l", .type = FixtureMember::Type::Symlink, .link = "."},
                               {.path = "l/through-link.txt", .data = "x"}});
    auto locked = catalogued("locked.zip", ArchiveFormat::Zip, {}); // replaced below
    // Overwrites the empty archive at the same path with one protected by a password; the
    // catalogue row stays valid because it refers to the path.
    qt::write_archive(root / "locked.zip", ArchiveFormat::Zip, {{.path = "a.txt", .data = "x"}}, "pw");
    auto remote = sql_id("INSERT INTO files (source_id, name, path, size, modified_at, remote_id) "
                         "VALUES (1, 'r.zip', '/r.zip', 0, 0, ?1)", // source 1: the fixture's only source
                         "id:remote");

    EXPECT_EQ(call("extract_archive", gone).dump(),
              Json({{"type", "ArchiveNotFound"}, {"archive_path", (root / "gone.zip").string()}}).dump());
    // The missing archive has to be noticed before the destination folder is created.
    EXPECT_FALSE(fs::exists(root / "gone")) << "no folder for an archive that is not there";

    auto refused = call("extract_archive", hostile);
    EXPECT_EQ(refused["type"], "ExtractionFailed") << refused.dump();
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with("Archive is corrupted: ")) << refused.dump();
    EXPECT_FALSE(fs::exists(root / "hostile")) << "the half-written folder is removed";

    // No password is given, so the one protected member is left out and the extraction still
    // succeeds, with 0 files.
    auto empty = call("extract_archive", locked);
    EXPECT_EQ(empty["type"], "Success") << empty.dump();
    EXPECT_EQ(empty["files_extracted"], 0);

    // The source is a local one, so it is the row's remote_id that leads to the refusal.
    EXPECT_EQ(call("extract_archive", remote).dump(),
              Json({{"failure", "Only archives on local sources can be extracted"}}).dump());
    EXPECT_EQ(call("extract_archive", 424242).dump(),
              Json({{"failure", "Archive not found: Query returned no rows"}}).dump());
    // Of the five calls only the locked archive ended in Success, and it announces its source even
    // though no file came out.
    EXPECT_TRUE(events("local-files-changed").size() == 1u) << "only the successful extraction announces";
}
