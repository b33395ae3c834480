// Files of shares and cloud drives opened, previewed, listed as archives and
// linked through the real commands: WebDAV on Apache, S3 on moto, Dropbox
// and OneDrive on the loopback fake, secrets in the test keyring. Every
// download must land in the private temporary folder and leave nothing
// behind when it fails or is only needed for a moment.

#include <ctime>
#include <filesystem>
#include <map>

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/endpoints.hpp"
#include "commands/preview_places.hpp"
#include "commands/remote_fetch.hpp"
#include "helpers/archive_fixtures.hpp"
#include "network/s3/connector.hpp"
#include "network/s3/s3_peers.hpp"
#include "network/webdav/connector.hpp"
#include "network/webdav/dav_peers.hpp"
#include "persistence/sources/write.hpp"
#include "platform/private_temp.hpp"
#include "source/source_fixture.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace dav = quillmoor::testing::dav;
namespace fs = std::filesystem;
using Json = support::json::Json;
using models::source::CloudProvider;

namespace {

const std::string PNG("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 20);
const std::string PDF("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj <<>> endobj\n%%EOF\n");
const std::string TEXT = "hello from afar\n";
const std::string INNER = "inside the zip";

// Per process: suites of this binary run side by side on one keyring.
const std::string DROPBOX_ACCOUNT = "dbid:remote-files-" + std::to_string(getpid());
const std::string GRAPH_ACCOUNT = "graph-remote-files-" + std::to_string(getpid());

// Packs INNER as docs/inner.txt into a zip and gives its bytes. The archive is written to a folder
// of its own that goes when this returns, so the bytes are read into a string first and can be
// sent to a share or to the fake.
std::string zip_bytes() {
    qmt::TempDir dir;
    qmt::write_archive(dir / "pack.zip", archives::ArchiveFormat::Zip, {{.path = "docs/inner.txt", .data = INNER}});
    return qmt::read_file(dir / "pack.zip");
}

// The plain files directly in the private temporary folder.
std::vector<std::string> private_files() {
    // Looks at the top level and not into subfolders. If the folder cannot be had, the reason
    // becomes the one entry of the list, so a comparison with an empty list fails and prints it.
    std::vector<std::string> names;
    auto dir = platform::private_temp_dir();
    if (!dir) return {"error: " + dir.error().message};
    // The run lock belongs to the folder itself and is no download, so it is left out. Otherwise
    // the comparison with an empty list at the end of the failed cloud downloads could not hold.
    for (const auto& entry : fs::directory_iterator(*dir))
        if (entry.is_regular_file() && entry.path().filename() != platform::RUN_LOCK_NAME)
            names.push_back(entry.path().filename().string());
    return names;
}

// The plain files anywhere below the private temporary folder.
std::vector<std::string> private_files_below() {
    // Unlike private_files this keeps the run lock and gives paths relative to the folder, so it
    // serves to compare the tree before and after a step, not to ask whether it is empty.
    std::vector<std::string> names;
    auto dir = platform::private_temp_dir();
    if (!dir) return {"error: " + dir.error().message};
    for (const auto& entry : fs::recursive_directory_iterator(*dir))
        if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(*dir).string());
    // Directory iteration has no fixed order. Without the sort two listings of the same tree could
    // differ.
    std::sort(names.begin(), names.end());
    return names;
}

// Sets up the commands with the S3 and WebDAV connectors, a preview folder in a temporary place
// and a launcher that records instead of starting programs. Tests first bring a source and its
// catalogue rows into being, through add_share or through the cloud helpers below, and then hand
// the source id to check_source.
class RemoteFiles : public ::testing::Test {
protected:
    // The two folders are declared before the source fixture, so they are built first and
    // destroyed after it. The fixture can still use them while it shuts down.
    qmt::PrivateTemp temp;
    qmt::TempDir data;
    qmt::SourceFixture f;
    // Paths the launcher accepted, in order. A refused path is not added.
    std::vector<std::string> opened;
    // While true the launcher answers every file with an Io error. Set it back to false once the
    // refusals are checked, or later openings fail too.
    bool refuse_open = false;

    RemoteFiles() {
        // Both connectors must be registered before add_share runs, since that adds sources of the
        // s3 and webdav protocols.
        f.connectors->register_connector(network::s3::make_s3_connector());
        network::webdav::register_webdav_connector(*f.connectors, f.cat.db(), f.runtime.blocking_pool().get_executor());
        // Previews are expected below this place, in its preview-temp folder, which is apart from
        // the private temporary folder. That is why the two are checked separately.
        f.state->manage(std::make_shared<commands::PreviewPlaces>(commands::PreviewPlaces{data / "data", {}}));
        // Stands in for the desktop. The first function takes a file to open and either records it
        // or refuses. The second accepts whatever it gets and records nothing. The first one holds
        // this fixture's address, so it must not be called after the fixture is gone.
        f.state->manage(std::make_shared<commands::DesktopLauncher>(commands::DesktopLauncher{
            [this](const std::string& p) -> support::Result<void> {
                if (refuse_open)
                    return std::unexpected(support::make_error(support::ErrorKind::Io, "no application for it"));
                opened.push_back(p);
                return {};
            },
            [](const std::string&) -> support::Result<void> { return {}; }}));
    }
    ~RemoteFiles() override {
        // Keyring entries would outlive the process, and their names hold its process id, so no
        // later run would write over them. Both accounts are deleted whichever of them the test
        // stored, and the results are not looked at.
        for (const std::string& account : {DROPBOX_ACCOUNT, GRAPH_ACCOUNT})
            cloud::credentials::delete_credential(account);
    }

    Json invoke(std::string_view name, const Json& args) {
        // Folds a failure into a JSON string that starts with "error: ", so success and failure
        // can both be compared as values. Commands that answer a path also give a string, so their
        // callers have to test for that prefix.
        auto out = f.invoke(name, args);
        return out ? Json(*out) : Json("error: " + out.error());
    }

    // The catalogue id and remote id of the source's file at `path`.
    std::pair<std::int64_t, std::string> row(std::int64_t source, const std::string& path) {
        // The path goes into the SQL text as it stands, so it must hold no single quote. Callers
        // that need the row check that the id is above 0.
        auto id = f.count(fmt::format("SELECT id FROM files WHERE source_id = {} AND path = '{}'", source, path));
        auto remote = f.cat.db().with_connection_mut([&](persistence::Connection& c) {
            return c.query_value<std::string>(fmt::format("SELECT remote_id FROM files WHERE id = {}", id));
        });
        // A remote id that could not be read comes back as an empty string and raises no failure
        // here.
        return {id, remote ? *remote : ""};
    }

    // Adds a network source through the real command and waits for its first sync. Gives the new
    // id, or 0 when the command failed. It uses EXPECT because ASSERT cannot be used in a function
    // that returns a value, so the caller has to assert that the id is not 0.
    std::int64_t add_share(const Json& args) {
        auto out = f.invoke("add_network_source", args);
        EXPECT_TRUE(out && (*out)["type"] == "success") << (out ? out->dump() : out.error());
        if (!out || (*out)["type"] != "success") return 0;
        auto id = (*out)["source"]["id"].get<std::int64_t>();
        // The completion event alone is not enough: the source must also be idle and its run gone.
        // After that the rows that row() looks up are in the catalogue and no sync works beside
        // the test. The status is not polled if the event did not come.
        EXPECT_TRUE(f.wait_for_event("cloud-sync-completed", id) &&
                    qmt::eventually([&] { return f.status_of(id) == "idle" && !f.network_runs->running(id); }));
        return id;
    }

    // Opens, previews and lists the zip of a source that holds /notes.txt,
    // /pic.png, /doc.pdf and /pack.zip, each with its own content.
    void check_source(std::int64_t source) {
        // Baseline for the count further down. The private folder may already hold copies from a
        // source checked earlier in the same test, so the count is relative. An ASSERT that fails
        // in this helper ends the helper, but the calling test goes on.
        auto before = private_files();
        const std::map<std::string, std::string> files = {{"/notes.txt", TEXT}, {"/pic.png", PNG}, {"/doc.pdf", PDF}};
        for (const auto& [path, content] : files) {
            SCOPED_TRACE(path);
            auto [id, remote_id] = row(source, path);
            ASSERT_GT(id, 0);
            // The answer is an object with a type. "Resolved" comes with the path of a local copy,
            // "Error" with a message.
            auto shared = invoke("resolve_share_path", {{"path", path}, {"remoteId", remote_id}, {"sourceId", source}});
            ASSERT_EQ(shared["type"], "Resolved") << shared.dump();
            auto local = shared["path"].get<std::string>();
            // The copy must lie in the private temporary folder. It is left there for whoever it
            // is shared with, and these three copies are the ones counted below.
            EXPECT_TRUE(local.starts_with(temp.dir().path().string())) << local;
            EXPECT_EQ(qmt::read_file(local), content);

            // The size passed here is checked against the bytes that arrive, so it has to be the
            // true length of the content. The modification time is the same 1 that the later call
            // for notes.txt passes.
            auto copy = invoke("download_cloud_file_for_preview", {{"sourceId", source},
                                                                   {"remoteId", remote_id},
                                                                   {"fileName", path.substr(1)},
                                                                   {"size", content.size()},
                                                                   {"modifiedAt", 1}});
            // Both outcomes are strings, so being a string proves nothing by itself. The prefix
            // put there by invoke tells them apart.
            ASSERT_TRUE(copy.is_string() && !copy.get<std::string>().starts_with("error")) << copy.dump();
            EXPECT_TRUE(copy.get<std::string>().starts_with((data / "data" / "preview-temp").string()));
            EXPECT_EQ(qmt::read_file(copy.get<std::string>()), content);
        }
        auto text_copy = invoke("download_cloud_file_for_preview", {{"sourceId", source},
                                                                    {"remoteId", row(source, "/notes.txt").second},
                                                                    {"fileName", "notes.txt"},
                                                                    {"size", TEXT.size()},
                                                                    {"modifiedAt", 1}});
        // Takes the path the preview download answered, so this shows that the text preview
        // accepts files from the preview folder.
        EXPECT_EQ(invoke("read_text_file_preview", {{"path", text_copy}})["content"], TEXT);

        auto zip_id = row(source, "/pack.zip").first;
        // Given nothing but the catalogue id, so the command has to find the source and fetch the
        // zip by itself.
        auto members = invoke("get_archive_contents", {{"archiveId", zip_id}});
        ASSERT_TRUE(members.is_array()) << members.dump();
        std::vector<std::string> member_paths;
        for (const auto& m : members) member_paths.push_back(m["archivePath"]);
        // Searches for the member instead of comparing the whole list, so further entries in the
        // listing are accepted.
        EXPECT_NE(std::find(member_paths.begin(), member_paths.end(), "docs/inner.txt"), member_paths.end())
            << members.dump();
        // Drops what an earlier check recorded. With two sources in one test the size below would
        // otherwise be 2 and not 1.
        opened.clear();
        // The path joins the archive and the member with a colon, while archiveId and archivePath
        // name the same two separately. The member is read from the zip on the server and handed
        // to the launcher as a local file.
        auto opening =
            invoke("open_file",
                   {{"path", "/pack.zip:docs/inner.txt"}, {"archiveId", zip_id}, {"archivePath", "docs/inner.txt"}});
        EXPECT_EQ(opening, Json::parse(R"({"type":"Success"})"));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(qmt::read_file(opened[0]), INNER);

        // Only the three copies made for sharing stay; the zip's downloads are gone.
        EXPECT_EQ(private_files().size(), before.size() + 3);

        // A catalogued file the server no longer has.
        before = private_files();
        // Puts a row in the catalogue with nothing behind it on the server, so the failure has to
        // come from the download and not from the lookup.
        f.exec(fmt::format("INSERT INTO files (source_id, name, path, size, modified_at, remote_id) "
                           "VALUES ({}, 'gone.txt', '/gone.txt', 1, 1, '/gone.txt')",
                           source));
        auto missing =
            invoke("resolve_share_path", {{"path", "/gone.txt"}, {"remoteId", "/gone.txt"}, {"sourceId", source}});
        EXPECT_EQ(missing["type"], "Error") << missing.dump();
        EXPECT_EQ(private_files(), before);

        // A download no application took goes at once, a member extracted for one too.
        auto before_tree = private_files_below();
        // From here the download and the extraction succeed and the launcher is the step that
        // fails.
        refuse_open = true;
        auto refused =
            invoke("open_file",
                   {{"path", "/notes.txt"}, {"remoteId", row(source, "/notes.txt").second}, {"sourceId", source}});
        // The launcher's own text follows the command's prefix, so the user learns the reason.
        EXPECT_EQ(refused, "error: Failed to open file: no application for it");
        auto member =
            invoke("open_file",
                   {{"path", "/pack.zip:docs/inner.txt"}, {"archiveId", zip_id}, {"archivePath", "docs/inner.txt"}});
        EXPECT_EQ(member, "error: Failed to open file: no application for it");
        refuse_open = false;
        // Compares the whole tree, as an extracted member may lie in a subfolder that
        // private_files does not enter.
        EXPECT_EQ(private_files_below(), before_tree);
    }
};

// The files are written before grant() and before the server starts, so the first sync finds them
// all. The zip gets the same treatment as on the other kinds of source, through check_source.
TEST_F(RemoteFiles, AWebDavShareOnApacheOpensPreviewsAndListsItsZip) {
    dav::ShareDir dir;
    dav::write_file(dir.share(), "notes.txt", TEXT);
    dav::write_file(dir.share(), "pic.png", PNG);
    dav::write_file(dir.share(), "doc.pdf", PDF);
    dav::write_file(dir.share(), "pack.zip", zip_bytes());
    dir.grant();
    dav::ApachePeer apache(dir);
    // The share is reached over plain http, hence allow_insecure. The password goes in the
    // secrets, apart from the config.
    auto id =
        add_share({{"protocol", "webdav"},
                   {"config", {{"server_url", apache.http_url()}, {"username", dav::USER}, {"allow_insecure", true}}},
                   {"secrets", {{"password", dav::PASSWORD}}}});
    ASSERT_NE(id, 0);
    check_source(id);
    // The command answers null before the outcome is known. The test waits for the result event so
    // that the removal is over while the server still runs.
    ASSERT_EQ(f.call("remove_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(f.wait_for_event("source-removal-result", id));
}

TEST_F(RemoteFiles, AnS3BucketOnMotoOpensPreviewsAndListsItsZip) {
    auto moto = qmt::PeerProcess::moto();
    auto ctx = qmt::s3_context(moto->port(), "remote-files");
    // A signed PUT without a key creates the bucket. It has to come before the objects, which S3
    // refuses for a bucket that does not exist.
    ASSERT_EQ(qmt::signed_request(f.runtime, ctx, "PUT", "").status, 200);
    for (const auto& [key, body] : std::map<std::string, std::string>{
             {"notes.txt", TEXT}, {"pic.png", PNG}, {"doc.pdf", PDF}, {"pack.zip", zip_bytes()}})
        ASSERT_EQ(qmt::signed_request(f.runtime, ctx, "PUT", key, body).status, 200);
    auto id = add_share({{"protocol", "s3"}, {"config", ctx.config}, {"secrets", ctx.secrets}, {"name", "Bucket"}});
    ASSERT_NE(id, 0);
    check_source(id);
    ASSERT_EQ(f.call("remove_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(f.wait_for_event("source-removal-result", id));
}

// A share's download for opening or a preview that does not hold the listed
// size fails, as a copy's does, and leaves no file; a listed size of 0 is
// not known and checks nothing.
TEST_F(RemoteFiles, ADownloadShorterThanTheListedSizeFailsAndLeavesNoFile) {
    auto moto = qmt::PeerProcess::moto();
    auto ctx = qmt::s3_context(moto->port(), "remote-short");
    ASSERT_EQ(qmt::signed_request(f.runtime, ctx, "PUT", "").status, 200);
    ASSERT_EQ(qmt::signed_request(f.runtime, ctx, "PUT", "notes.txt", TEXT).status, 200);
    auto id = add_share({{"protocol", "s3"}, {"config", ctx.config}, {"secrets", ctx.secrets}, {"name", "Short"}});
    ASSERT_NE(id, 0);
    auto [file_id, remote_id] = row(id, "/notes.txt");
    ASSERT_GT(file_id, 0);
    auto preview_dir = data / "data" / "preview-temp";
    // Counts the entries of the preview folder. The folder need not exist before a first preview,
    // and iterating over a missing one would throw, so that case counts as 0.
    auto previews = [&] {
        std::size_t n = 0;
        if (fs::exists(preview_dir)) n = std::distance(fs::directory_iterator(preview_dir), fs::directory_iterator());
        return n;
    };
    auto share_args = Json{{"path", "/notes.txt"}, {"remoteId", remote_id}, {"sourceId", id}};
    auto preview_args = [&](std::size_t size) {
        return Json{
            {"sourceId", id}, {"remoteId", remote_id}, {"fileName", "notes.txt"}, {"size", size}, {"modifiedAt", 1}};
    };
    // TEXT has 16 bytes and the listed size is made 4 larger, so the message sought is "gave 16
    // bytes where the share lists 20".
    const std::string mismatch = fmt::format("gave {} bytes where the share lists {}", TEXT.size(), TEXT.size() + 4);

    // resolve_share_path gets no size argument and takes the listed size from the catalogue, so
    // the row is changed. The preview command is told the size by its caller, so it gets the same
    // 20 as an argument.
    f.exec(fmt::format("UPDATE files SET size = {} WHERE id = {}", TEXT.size() + 4, file_id));
    auto before = private_files_below();
    auto shared = invoke("resolve_share_path", share_args);
    EXPECT_EQ(shared["type"], "Error") << shared.dump();
    EXPECT_NE(shared.value("message", "").find(mismatch), std::string::npos) << shared.dump();
    auto preview = invoke("download_cloud_file_for_preview", preview_args(TEXT.size() + 4));
    EXPECT_NE(preview.get<std::string>().find(mismatch), std::string::npos) << preview.dump();
    EXPECT_EQ(private_files_below(), before);
    // Nothing was previewed before in this test, so the folder must be missing or empty.
    EXPECT_EQ(previews(), 0u);

    // The same object with the same 16 bytes now passes in both commands, because a size of 0
    // switches the check off.
    f.exec(fmt::format("UPDATE files SET size = 0 WHERE id = {}", file_id));
    shared = invoke("resolve_share_path", share_args);
    ASSERT_EQ(shared["type"], "Resolved") << shared.dump();
    EXPECT_EQ(qmt::read_file(shared["path"].get<std::string>()), TEXT);
    preview = invoke("download_cloud_file_for_preview", preview_args(0));
    ASSERT_FALSE(preview.get<std::string>().starts_with("error")) << preview.dump();
    EXPECT_EQ(qmt::read_file(preview.get<std::string>()), TEXT);
    ASSERT_EQ(f.call("remove_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(f.wait_for_event("source-removal-result", id));
}

// Runs the same checks against cloud drives. No sync takes place here: account() inserts the
// source directly, and put() writes each file to the fake and to the catalogue, so both sides must
// be kept in step by hand.
class RemoteCloudFiles : public RemoteFiles {
protected:
    qmt::CloudFake fake;

    std::int64_t account(CloudProvider provider, const std::string& account_id) {
        // The fake accepts exactly the tokens stored on the next line. They expire an hour from
        // now, so they are still valid while the test runs.
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
        EXPECT_TRUE(cloud::credentials::store_tokens(account_id, "at-ok", "rt-ok", std::time(nullptr) + 3600));
        auto source =
            persistence::sources::insert_cloud_source(f.cat.db(), "Drive", provider, account_id, std::nullopt);
        // The streamed message is evaluated when the check fails and not otherwise, so error() is
        // not read from a success.
        EXPECT_TRUE(source) << source.error();
        return source ? source->id : 0;
    }

    // A drive file in the fake and its catalogue row; gives the fake's item id.
    std::string put(std::int64_t source, const std::string& path, const std::string& bytes, bool by_id) {
        // The bytes of a picture or a zip are not valid UTF-8 and cannot stand in a JSON string,
        // so they travel as Base64. GLib allocates the text, and g_free releases it once the
        // request holding a copy has been made.
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        auto answer = fake.control("/_fake/bytes", Json{{"path", path}, {"base64", encoded}});
        g_free(encoded);
        auto item = answer["id"].get<std::string>();
        // "/notes.txt" gives the name "notes.txt" and below the extension "txt". The parent is
        // written as "/", so paths are expected directly in the root.
        auto name = path.substr(path.rfind('/') + 1);
        // by_id chooses the remote id: the fake's item id for OneDrive, the path itself for
        // Dropbox. The wrong choice would leave a row whose download finds nothing.
        f.exec(fmt::format("INSERT INTO files (source_id, name, extension, path, size, modified_at, remote_id, "
                           "parent_path) VALUES ({}, '{}', '{}', '{}', {}, 1, '{}', '/')",
                           source, name, name.substr(name.rfind('.') + 1), path, bytes.size(), by_id ? item : path));
        return item;
    }

    void fill(std::int64_t source, bool by_id) {
        for (const auto& [path, bytes] : std::map<std::string, std::string>{
                 {"/notes.txt", TEXT}, {"/pic.png", PNG}, {"/doc.pdf", PDF}, {"/pack.zip", zip_bytes()}})
            put(source, path, bytes, by_id);
    }
};

TEST_F(RemoteCloudFiles, DropboxAndOneDriveFilesOpenPreviewAndListTheirZip) {
    auto dropbox = account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    fill(dropbox, false);
    check_source(dropbox);
    auto onedrive = account(CloudProvider::OneDrive, GRAPH_ACCOUNT);
    // Both drives hold the same four paths. With the first drive's rows gone, each path stands in
    // the catalogue once while the second is checked.
    f.exec(fmt::format("DELETE FROM files WHERE source_id = {}", dropbox));
    fill(onedrive, true);
    check_source(onedrive);
}

// Remote ids are paths on shares and in Dropbox: the same id in two
// sources names two files, and only the source decides which.
TEST_F(RemoteCloudFiles, ARemoteIdIsResolvedWithinItsOwnSource) {
    auto dropbox = account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    put(dropbox, "/same.txt", TEXT, false);
    auto local = f.cat.add_source("Local");
    // Gives the local source a file whose remote id equals the Dropbox one but whose path differs.
    // The path is what tells the two rows apart when no source is given.
    f.exec(fmt::format("UPDATE sources SET path = '/local' WHERE id = {0}; INSERT INTO files (source_id, name, path, "
                       "size, modified_at, remote_id) VALUES ({0}, 'same.txt', '/local/same.txt', 1, 1, '/same.txt')",
                       local));
    // An empty source means that the sourceId argument is left out altogether.
    struct Case {
        std::optional<std::int64_t> source;
        std::string path;
        std::string outcome; // the type, or the Error's message
    };
    // With a source the path does not matter: "/anything" still resolves. Without one the path
    // picks the row, so "/same.txt" finds the Dropbox file, "/local/same.txt" the local one, and
    // "/elsewhere.txt" none. An unknown source is not replaced by a match on the path.
    const std::vector<Case> cases = {
        {dropbox, "/anything", "Resolved"},
        {local, "/same.txt", "File source is not a remote source"},
        {std::nullopt, "/same.txt", "Resolved"},
        {std::nullopt, "/local/same.txt", "File source is not a remote source"},
        {std::nullopt, "/elsewhere.txt", "Remote file source not found"},
        {dropbox + 100, "/same.txt", "Remote file source not found"},
    };
    for (const auto& c : cases) {
        Json args{{"path", c.path}, {"remoteId", "/same.txt"}};
        if (c.source) args["sourceId"] = *c.source;
        auto out = invoke("resolve_share_path", args);
        EXPECT_EQ(out["type"] == "Resolved" ? "Resolved" : out.value("message", out.dump()), c.outcome) << args.dump();
        if (out["type"] == "Resolved") {
            EXPECT_EQ(qmt::read_file(out["path"].get<std::string>()), TEXT);
        }
    }
}

TEST_F(RemoteCloudFiles, FailedCloudDownloadsAnswerTheirMessageAndLeaveNoFile) {
    auto dropbox = account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    auto onedrive = account(CloudProvider::OneDrive, GRAPH_ACCOUNT);
    auto item = put(onedrive, "/doomed.txt", TEXT, true);
    f.exec(fmt::format("INSERT INTO files (source_id, name, path, size, modified_at, remote_id) VALUES ({}, "
                       "'lost.txt', '/lost.txt', 1, 1, '/lost.txt')",
                       dropbox));
    // The item exists in the fake and in the catalogue, but its content request is answered with
    // 404. The file /lost.txt is the other case, a row whose file the fake was not given. Dropbox
    // reports that with status 409.
    fake.script("GET", "/v1.0/me/drive/items/" + item + "/content", 404,
                Json{{"json", {{"error", {{"code", "itemNotFound"}, {"message", "gone"}}}}}});
    auto open = [&](std::int64_t source, const std::string& path, const std::string& remote) {
        return invoke("resolve_share_path", {{"path", path}, {"remoteId", remote}, {"sourceId", source}});
    };
    EXPECT_EQ(open(onedrive, "/doomed.txt", item)["message"], "File no longer exists in cloud storage");
    EXPECT_TRUE(open(dropbox, "/lost.txt", "/lost.txt")["message"].get<std::string>().starts_with(
        "Failed to download cloud file: API error (409)"));
    // The preview command puts a different prefix before the same API error, so both texts are
    // checked.
    auto preview = invoke(
        "download_cloud_file_for_preview",
        {{"sourceId", dropbox}, {"remoteId", "/lost.txt"}, {"fileName", "lost.txt"}, {"size", 4}, {"modifiedAt", 1}});
    EXPECT_TRUE(preview.get<std::string>().starts_with("error: Download failed: API error (409)")) << preview;
    // A body cut short half-way.
    fake.script("POST", "/2/files/download", 200, Json{{"body", "half"}, {"announce", 100}});
    // The file exists and its row lists 16 bytes, but the scripted answer announces 100 and sends
    // the 4 bytes of "half".
    put(dropbox, "/cut.txt", TEXT, false);
    EXPECT_EQ(open(dropbox, "/cut.txt", "/cut.txt")["type"], "Error");
    EXPECT_EQ(private_files(), std::vector<std::string>{});
    // Passes if the preview folder was not created at all or is there and empty.
    EXPECT_FALSE(fs::exists(data / "data" / "preview-temp") && !fs::is_empty(data / "data" / "preview-temp"));
}

TEST_F(RemoteCloudFiles, WebLinksEncodeWhatTheNamesHold) {
    auto dropbox = account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    auto onedrive = account(CloudProvider::OneDrive, GRAPH_ACCOUNT);
    auto link = [&](std::int64_t source, const std::string& remote, const std::string& path) {
        return invoke("get_cloud_file_link", {{"sourceId", source}, {"remoteId", remote}, {"path", path}});
    };
    // Holds a space, '#', '?', '%' and a two-byte UTF-8 letter, each of which would break or
    // change a URL if left as it is.
    const std::string odd = "/Docs/a b#c?d%e \xC3\xBC.txt";
    // Each name is percent-encoded while the slashes between them stay. The link is built from the
    // path, and the remote id "id:x" does not appear in it.
    EXPECT_EQ(link(dropbox, "id:x", odd),
              cloud::endpoints::dropbox_website() + "/home/Docs/a%20b%23c%3Fd%25e%20%C3%BC.txt");
    // A path without a leading slash gets the same single slash after /home.
    EXPECT_EQ(link(dropbox, "id:x", "Docs/plain.txt"), cloud::endpoints::dropbox_website() + "/home/Docs/plain.txt");

    // OneDrive by item id (a '#' or '?' in it stays in the path) and by path.
    fake.control("/_fake/drive", Json{{"entries",
                                       {{{"path", odd}, {"content", "x"}, {"id", "01AB!C#1?\xC3\xBC"}},
                                        {{"path", "/Docs/My File.docx"}, {"content", "y"}, {"id", "02CD"}}}}});
    // The link is the address the service answers, passed on unchanged. In the request the id must
    // be encoded, or the part from '#' on would be lost and '?' would start the query. Exactly one
    // such request is expected.
    EXPECT_EQ(link(onedrive, "01AB!C#1?\xC3\xBC", odd), fake.url("/onedrive/view/01AB!C#1?\xC3\xBC"));
    EXPECT_EQ(fake.requests_to("/v1.0/me/drive/items/01AB%21C%231%3F%C3%BC?$select=webUrl").size(), 1u);
    // A remote id that starts with a slash is taken as a path and looked up below root:, and the
    // path argument plays no part. Here the inner slash is encoded too, as %2F.
    EXPECT_EQ(link(onedrive, "/Docs/My File.docx", "ignored"), fake.url("/onedrive/view/02CD"));
    EXPECT_EQ(fake.requests_to("/v1.0/me/drive/root:/Docs%2FMy%20File.docx?$select=webUrl").size(), 1u);

    // From now on the item request is answered with 401, which must reach the user as a request to
    // sign in again and not as a raw API error.
    fake.script("GET", "/v1.0/me/drive/items/02CD", 401,
                Json{{"json", {{"error", {{"code", "InvalidAuthenticationToken"}}}}}});
    EXPECT_EQ(link(onedrive, "02CD", ""), "error: Session expired. Please re-authenticate.");
    auto local = f.cat.add_source("Local");
    f.exec(fmt::format("UPDATE sources SET path = '/local' WHERE id = {}", local));
    EXPECT_EQ(link(local, "x", "/x"), "error: Source not found or not a cloud source: Query returned no rows");
}

} // namespace

namespace {

// A trailing slash is dropped before the last component is taken. Where no usable file name
// remains, as for the root, an empty path, ".." or bytes that are not UTF-8, the copy is called
// "download".
TEST(RemoteCopyNames, TheLastComponentNamesTheCopyOrElseDownload) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/Reports/2024/summary.pdf", "summary.pdf"},
        {"/a/b/notes.txt/", "notes.txt"},
        {"plain.txt", "plain.txt"},
        {"/", "download"},
        {"", "download"},
        {"/a/..", "download"},
        {"/a/\xff\xfe.txt", "download"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(commands::file::copy_name_of(path), name) << path;
}

} // namespace
