// "open_file" makes the file local the way the page's opener does (archive
// members extracted through the archive service, remote files downloaded),
// refuses what would run code, then hands the file to the desktop.

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/archive_fixtures.hpp"
#include "mcp_harness.hpp"
#include "seeded_catalogue.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;
using Json = support::json::Json;

namespace {

// A local source over a real folder holding a zip, catalogued with two of
// its members and one member name the zip does not hold.
class OpenFileTool : public ::testing::Test {
protected:
    void SetUp() override {
        zip = (dir / "letters.zip").string();
        qmt::write_archive(zip, archives::ArchiveFormat::Zip,
                           {{.path = "2024/letter.txt", .data = "Dear reader"},
                            {.path = "bin/run", .data = "#!/bin/sh\necho hi\n", .mode = 0755}});
        std::ofstream(dir / "notes.txt") << "plain";
        auto root = dir.path().string();
        // Foreign keys off for one row whose archive row is gone.
        server.exec(fmt::format(R"sql(
PRAGMA foreign_keys = OFF;
INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'Letters', '{0}', 1);
INSERT INTO sources (id, type, name, provider, account_id, created_at) VALUES (2, 'cloud', 'Drive', 'dropbox', 'acct', 1);
INSERT INTO files (id, source_id, name, extension, path, size, modified_at, archive_id, archive_path, remote_id,
                   parent_path) VALUES
  (1, 1, 'letters.zip', 'zip', '{1}', 1, 1, NULL, NULL, NULL, '{0}'),
  (2, 1, 'letter.txt', 'txt', '{1}:2024/letter.txt', 11, 1, 1, '2024/letter.txt', NULL, NULL),
  (3, 1, 'run', NULL, '{1}:bin/run', 18, 1, 1, 'bin/run', NULL, NULL),
  (4, 1, 'gone.txt', 'txt', '{1}:gone.txt', 1, 1, 1, 'gone.txt', NULL, NULL),
  (5, 1, 'notes.txt', 'txt', '{0}/notes.txt', 5, 1, NULL, NULL, NULL, '{0}'),
  (6, 1, 'orphan.txt', 'txt', '{0}/x.zip:orphan.txt', 1, 1, 999, 'orphan.txt', NULL, NULL),
  (7, 2, 'cloud.txt', 'txt', '/cloud.txt', 1, 1, NULL, NULL, 'id:cloud', '/');
PRAGMA foreign_keys = ON;
)sql",
                                root, zip));
        ASSERT_TRUE(server.start());
        client = std::make_unique<qmt::LoopbackClient>(server.endpoint().port);
        client->initialize(server.endpoint().token);
    }

    Json open(int id) { return client->call_tool("open_file", {{"file_id", id}}); }

    qmt::PrivateTemp temp; // the extraction store lives in this test's own temporary folder
    qmt::TempDir dir;
    std::string zip;
    qmt::McpHarness server;
    std::unique_ptr<qmt::LoopbackClient> client;
};

} // namespace

TEST_F(OpenFileTool, AnArchiveMemberIsExtractedThenOpened) {
    EXPECT_EQ(qmt::tool_json(open(2)), (Json{{"opened", true}, {"path", zip + ":2024/letter.txt -> 2024/letter.txt"}}));
    auto opened = server.opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/quillmoor-extracted/"), std::string::npos) << opened[0];
    EXPECT_TRUE(opened[0].starts_with(temp.dir().path().string())) << opened[0];
    EXPECT_EQ(qmt::read_file(opened[0]), "Dear reader");

    EXPECT_EQ(qmt::tool_json(open(5)), (Json{{"opened", true}, {"path", (dir / "notes.txt").string()}}));
    EXPECT_EQ(server.opened().back(), (dir / "notes.txt").string());
}

TEST_F(OpenFileTool, EveryOutcomeThatOpensNothingIsAToolError) {
    struct Case {
        int id;
        std::string message; // exact, or a prefix when it ends with "…"
    };
    const std::vector<Case> cases = {
        {3, "Refusing to open " + zip + ":bin/run -> bin/run: executables, scripts and desktop entries…"},
        {4, "Failed to extract from " + zip + ": Archive is corrupted: File not found in archive: gone.txt"},
        {6, "Failed to find archive: …"},
        {7, "Failed to get cloud credentials: …"},
    };
    for (const auto& c : cases) {
        auto text = qmt::tool_error_text(open(c.id));
        EXPECT_TRUE(qmt::message_matches(text, c.message)) << c.id << ": " << text;
    }
    fs::remove(zip);
    EXPECT_EQ(qmt::tool_error_text(open(2)), "Archive not found: " + zip);
    fs::remove(dir / "notes.txt");
    EXPECT_EQ(qmt::tool_error_text(open(5)), "File not found on disk: " + (dir / "notes.txt").string());
    EXPECT_TRUE(server.opened().empty());
}
