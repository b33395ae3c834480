// The preview, office, bundle and file-access commands through the command
// table, with a fake desktop and the real thumbnail helper.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "commands/bundles.hpp"
#include "commands/file_access.hpp"
#include "commands/office.hpp"
#include "commands/preview.hpp"
#include "commands/preview_download.hpp"
#include "commands/preview_places.hpp"
#include "helpers/archive_fixtures.hpp"
#include "persistence/db/database.hpp"
#include "previews/files/preview_dir.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

namespace {

// The source directory is fixed at build time, so the sample documents are found from whatever
// directory the test runs in.
std::string data_file(const char* name) { return std::string(QM_SOURCE_DIR) + "/tests/previews/data/" + name; }

// Registers the command groups on the shared command fixture and replaces the desktop with two
// recorders. Tests call commands by name with JSON text and compare the text that comes back,
// where a failure appears as "error: " and its message.
class PreviewCommands : public ::testing::Test, protected qmt::CommandFixture {
protected:
    qmt::TempDir dir;
    std::vector<std::string> opened, revealed;
    // While true, both fake desktop actions fail with the same error, but the path is still
    // recorded.
    bool refuse = false;

    void SetUp() override {
        commands::register_file_access_commands(registry);
        commands::register_bundle_commands(registry);
        commands::register_preview_commands(registry);
        commands::register_office_commands(registry);
        state->manage(std::make_shared<commands::PreviewPlaces>(
            commands::PreviewPlaces{dir / "data", fs::path(QM_VISTREL_PATH)}));
        // The launchers capture this test object, so they must not be called once it is gone.
        state->manage(std::make_shared<commands::DesktopLauncher>(
            commands::DesktopLauncher{[this](const std::string& p) { return record(opened, p); },
                                      [this](const std::string& p) { return record(revealed, p); }}));
    }

    // The path is logged before the refusal is considered, so the lists count attempts and not
    // successes.
    support::Result<void> record(std::vector<std::string>& log, const std::string& path) {
        log.push_back(path);
        if (refuse) return std::unexpected(support::make_error(support::ErrorKind::Io, "no application for it"));
        return {};
    }

    // Replaces a file of the same name. The temporary stream closes at the end of its statement,
    // so the content is written before the path is returned.
    std::string file(const std::string& name, const std::string& content = "words") {
        auto path = (dir / name).string();
        std::ofstream(path) << content;
        return path;
    }

    // A fatal check in a helper leaves only the helper, so the calling test carries on after a
    // failed statement.
    void sql(std::string_view statement) {
        auto done = cat.db().with_connection_mut([&](persistence::Connection& c) { return c.execute(statement); });
        ASSERT_TRUE(done) << done.error().display();
    }

    static std::string args(const OrderedJson& object) { return object.dump(); }

    // A local source with the root path the source record requires.
    std::int64_t local_source(const std::string& name) {
        // The name is pasted into the SQL text, so it must not contain a quote character.
        auto id = cat.add_source(name);
        sql("UPDATE sources SET path = '/" + name + "' WHERE id = " + std::to_string(id));
        return id;
    }
};

TEST_F(PreviewCommands, OpenAndShareResolveLocalFiles) {
    auto notes = file("notes.txt");
    EXPECT_EQ(call("open_file", args({{"path", notes}})), R"({"type":"Success"})");
    EXPECT_EQ(opened, std::vector<std::string>{notes});
    // With a null archivePath the file resolves as an ordinary local path, even though an
    // archiveId is given.
    EXPECT_EQ(call("resolve_share_path", args({{"path", notes}, {"archiveId", 4}, {"archivePath", nullptr}})),
              args({{"type", "Resolved"}, {"path", notes}}));
    auto gone = (dir / "gone.txt").string();
    for (const char* command : {"open_file", "resolve_share_path"})
        EXPECT_EQ(call(command, args({{"path", gone}})), args({{"type", "FileNotFound"}, {"path", gone}}));
    // Still one entry: the missing file was answered before the launcher was reached.
    EXPECT_EQ(opened.size(), 1u);

    refuse = true;
    EXPECT_EQ(call("open_file", args({{"path", notes}})), "error: Failed to open file: no application for it");
    EXPECT_TRUE(call("open_file", args({{"path", notes}, {"archiveId", -1}})).starts_with("error: "));
    EXPECT_TRUE(call("open_file", args({{"path", notes}, {"archiveId", 1.5}})).starts_with("error: "));
}

TEST_F(PreviewCommands, ArchiveMembersAndRemoteFilesTakeTheirOwnBranch) {
    auto source = local_source("src");
    auto kept = (dir / "kept.zip").string();
    qmt::write_archive(kept, archives::ArchiveFormat::Zip, {{.path = "docs/inner.txt", .data = "inside"}});
    auto kept_id = cat.add_file(source, kept);
    // A 7z archive whose member names are encrypted too.
    auto headers = (dir / "headers.7z").string();
    // Needs the 7z program, and must follow the writing of kept.zip, which it packs. The -mhe=on
    // switch encrypts the archive's headers along with the data.
    qmt::run_command("cd '" + dir.path().string() + "' && 7z a -pSecret -mhe=on headers.7z kept.zip > /dev/null");
    auto headers_id = cat.add_file(source, headers);
    // This row names an archive that is never written to disk.
    auto deleted_id = cat.add_file(source, (dir / "deleted.zip").string());
    auto member_id = cat.add_file(source, kept + ":inner.txt");
    // Marks the row as being inside an archive. Below, such a row used as an archive id gets the
    // same answer as the unknown id 999.
    sql("UPDATE files SET archive_id = " + std::to_string(kept_id) + " WHERE id = " + std::to_string(member_id));

    // The path "x" matches no real file. The outcome is decided by the archive id and the inner
    // path.
    auto member = [&](std::int64_t archive, const char* inner = "docs/inner.txt") {
        return call("resolve_share_path", args({{"path", "x"}, {"archiveId", archive}, {"archivePath", inner}}));
    };
    EXPECT_EQ(member(999), "error: Failed to find archive: Query returned no rows");
    EXPECT_EQ(member(member_id), "error: Failed to find archive: Query returned no rows");
    // The row exists but its file does not, which gives a typed record naming the archive where an
    // unknown id gives an error.
    EXPECT_EQ(member(deleted_id),
              args({{"type", "ArchiveNotFound"}, {"archive_path", (dir / "deleted.zip").string()}}));
    // A missing member and an encrypted archive share the ExtractionFailed type, and the error
    // text tells them apart.
    EXPECT_EQ(member(kept_id, "gone.txt"),
              args({{"type", "ExtractionFailed"},
                    {"archive_path", kept},
                    {"error", "Archive is corrupted: File not found in archive: gone.txt"}}));
    EXPECT_EQ(
        member(headers_id, "kept.zip"),
        args({{"type", "ExtractionFailed"}, {"archive_path", headers}, {"error", "Archive is password protected"}}));

    // The member is copied out of the archive, and that copy is what opens.
    auto resolved = OrderedJson::parse(member(kept_id));
    // Stops here if extraction failed, since the record would then have no path to read.
    ASSERT_EQ(resolved["type"], "Resolved") << resolved.dump();
    auto copy = resolved["path"].get<std::string>();
    EXPECT_TRUE(copy.ends_with("/inner.txt")) << copy;
    EXPECT_EQ(qmt::read_file(copy), "inside");
    EXPECT_EQ(call("open_file", args({{"path", "x"}, {"archiveId", kept_id}, {"archivePath", "docs/inner.txt"}})),
              R"({"type":"Success"})");
    // Opening the member passes the launcher the same path that resolving it returned.
    EXPECT_EQ(opened, std::vector<std::string>{copy});
    // Cleared so that the last check of this test speaks only for the remote calls below.
    opened.clear();

    EXPECT_EQ(call("open_file", args({{"path", "/Docs/a.txt"}, {"remoteId", ""}})),
              R"({"type":"Error","message":"Remote file source not found"})");
    // Gives the local archive's row a remote id. The id with a different path still finds no
    // source; adding the sourceId, or using the row's own path, finds one, which is then rejected
    // for being local.
    sql("UPDATE files SET remote_id = 'id:local' WHERE id = " + std::to_string(kept_id));
    EXPECT_EQ(call("open_file", args({{"path", "/Docs/a.txt"}, {"remoteId", "id:local"}})),
              R"({"type":"Error","message":"Remote file source not found"})");
    EXPECT_EQ(call("open_file", args({{"path", "/Docs/a.txt"}, {"remoteId", "id:local"}, {"sourceId", source}})),
              R"({"type":"Error","message":"File source is not a remote source"})");
    EXPECT_EQ(call("open_file", args({{"path", kept}, {"remoteId", "id:local"}})),
              R"({"type":"Error","message":"File source is not a remote source"})");
    // None of the remote requests got as far as the launcher.
    EXPECT_TRUE(opened.empty());
}

TEST_F(PreviewCommands, RevealWorksOnExistingLocalPathsOnly) {
    auto notes = file("notes.txt");
    EXPECT_EQ(call("reveal_in_file_manager", args({{"path", notes}})), "null");
    EXPECT_EQ(revealed, std::vector<std::string>{notes});
    // A path in the form used for a cloud source gets no special handling here and is reported as
    // a missing file.
    EXPECT_EQ(call("reveal_in_file_manager", args({{"path", "/cloud-source/2/a.txt"}})),
              "error: File not found: /cloud-source/2/a.txt");
    refuse = true;
    EXPECT_EQ(call("reveal_in_file_manager", args({{"path", notes}})),
              "error: Failed to open file manager: no application for it");
}

TEST_F(PreviewCommands, PreviewCopiesAnswerAnExistingCopyFirstAndNameEachKindOfSource) {
    auto local = local_source("mine");
    // Inserted directly after the local source, so its id is expected to be local + 1, as used
    // below.
    sql("INSERT INTO sources (type, name, provider, account_id, created_at) VALUES ('cloud', 'box', 'dropbox', 'acc', "
        "0)");
    // The source varies while remote id, size and modification time stay fixed. Those values have
    // to agree with the ones used to name the prepared copy below.
    auto preview = [&](std::int64_t source) {
        return call("download_cloud_file_for_preview", args({{"sourceId", source},
                                                             {"remoteId", "id:1"},
                                                             {"fileName", "a.pdf"},
                                                             {"size", 5},
                                                             {"modifiedAt", 1700000000}}));
    };
    // A source that exists but has no account fails differently from one that does not exist.
    EXPECT_EQ(preview(local), "error: Source has no account ID");
    EXPECT_EQ(preview(77), "error: Source not found");
    // No tokens are stored for the account.
    EXPECT_TRUE(preview(local + 1).starts_with("error: Failed to get cloud credentials: ")) << preview(local + 1);

    // The copy is named for b.pdf while the request asks for a.pdf. It is still found, so the rest
    // of the file name does not decide the match; source, remote id, size and time are the same.
    auto copy =
        dir / "data" / "preview-temp" / previews::files::deterministic_temp_name(77, "id:1", {5, 1700000000}, "b.pdf");
    // An output stream creates no directories, so preview-temp must already exist at this point.
    std::ofstream(copy) << "%PDF-";
    EXPECT_EQ(preview(77), OrderedJson(copy.string()).dump()); // no catalogue read: the source need not exist
    // A copy of an older version is not this one: the file is fetched again.
    fs::rename(copy, dir / "data" / "preview-temp" /
                         previews::files::deterministic_temp_name(77, "id:1", {5, 1690000000}, "b.pdf"));
    // With the time changed from 1700000000 to 1690000000 the copy no longer matches, so the
    // command goes on to look up source 77 and fails.
    EXPECT_EQ(preview(77), "error: Source not found");
    // Restores the matching name, since the cleanup below is given that path.
    fs::rename(dir / "data" / "preview-temp" /
                   previews::files::deterministic_temp_name(77, "id:1", {5, 1690000000}, "b.pdf"),
               copy);

    // Two paths are passed and one is counted: outside.txt does not lie in the preview directory.
    EXPECT_EQ(call("cleanup_preview_temp_files", args({{"paths", {copy.string(), file("outside.txt")}}})), "1");
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(PreviewCommands, PlacingACopyRenamesItIntoPlaceAndDropsTheFetchedFile) {
    auto fetched = file("fetched.bin", "content");
    auto target = (dir / "copy.bin").string();
    ASSERT_TRUE(commands::place_preview_copy(fetched, target));
    // The fetched file is gone afterwards, so a caller must use the target path from here on.
    EXPECT_FALSE(fs::exists(fetched));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "content");
    // A missing input gives an error and leaves no file behind at the target.
    auto failed = commands::place_preview_copy((dir / "missing").string(), (dir / "never").string());
    EXPECT_EQ(failed.error(), "Failed to copy temp file: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST_F(PreviewCommands, ThumbnailsTextAndOfficePreviewsAnswerTheirRecords) {
    auto png = (dir / "photo.png").string();
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 200, 100);
    // A new pixbuf's pixels are not initialised, so it is filled before being saved. The colour is
    // red, green, blue and alpha, one byte each.
    gdk_pixbuf_fill(image, 0x336699ff);
    gdk_pixbuf_save(image, png.c_str(), "png", nullptr, nullptr);
    g_object_unref(image);
    // The image is 200 by 100, larger than the requested 64. The check covers the thumbnail file's
    // existence and not its dimensions.
    auto thumbnail = OrderedJson::parse(call("generate_shell_thumbnail", args({{"path", png}, {"maxSize", 64}})));
    EXPECT_TRUE(fs::exists(thumbnail["thumbnailPath"].get<std::string>()));
    EXPECT_EQ(call("generate_shell_thumbnail", args({{"path", png}, {"maxSize", 0}})),
              "error: No thumbnail available: invalid max-size: 0");

    // The five bytes of "hello" are cut at four to give "hell", while totalSize still reports the
    // full 5.
    EXPECT_EQ(call("read_text_file_preview", args({{"path", file("short.txt", "hello")}, {"maxBytes", 4}})),
              R"({"content":"hell","truncated":true,"totalSize":5})");
    EXPECT_EQ(
        OrderedJson::parse(call("extract_document_text", args({{"path", data_file("real.docx")}})))["totalParagraphs"],
        5);
    // A limit of 0 is accepted and reported as truncation, not treated as an error.
    EXPECT_EQ(OrderedJson::parse(call("extract_enriched_document_text",
                                      args({{"path", data_file("real.docx")}, {"maxBytes", 0}})))["truncated"],
              true);
    // The empty file has the right extension but is no archive, and the error comes from reading
    // its content.
    EXPECT_EQ(call("extract_presentation_text", args({{"path", file("none.pptx", "")}})),
              "error: Cannot read presentation: Unrecognized archive format");
    EXPECT_EQ(OrderedJson::parse(
                  call("extract_spreadsheet_preview", args({{"path", data_file("real.ods")}, {"maxRows", 1}})))["rows"]
                  .size(),
              1u);
    // A negative row limit is refused, whereas the limit of 1 above returns exactly one row.
    EXPECT_TRUE(call("extract_spreadsheet_preview", args({{"path", data_file("real.ods")}, {"maxRows", -1}}))
                    .starts_with("error: "));
}

TEST_F(PreviewCommands, BundleInfoAndContentsComeFromTheDisk) {
    auto bundle = dir / "Tool.app";
    // Creates Contents and MacOS together; the property list written next needs Contents to exist.
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleName</key><string>Tool</string></dict></plist>)";
    // The property list has a name and no icon entry, so displayName is filled and iconUrl is
    // null.
    EXPECT_EQ(call("get_bundle_info", args({{"bundlePath", bundle.string()}})),
              R"({"iconUrl":null,"displayName":"Tool"})");
    // The subPath is relative to the bundle, so this lists the inside of Contents.
    auto listing = OrderedJson::parse(
        call("browse_bundle_contents", args({{"bundlePath", bundle.string()}, {"subPath", "Contents"}})));
    // Subfolders come back as bare names, while files are records with a name field.
    EXPECT_EQ(listing["subfolders"], OrderedJson::parse(R"(["MacOS"])"));
    EXPECT_EQ(listing["files"][0]["name"], "Info.plist");
}

} // namespace
