// Uploads and downloads of single files against the loopback cloud fake.

#include <filesystem>

#include "cloud/graph/client.hpp"
#include "cloud_drive_fixture.hpp"
#include "helpers/folder_arrivals.hpp"
#include "helpers/fs_fixtures.hpp"
#include "operations/cloud/transfer.hpp"
#include "operations/local/partial_copies.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys_process.hpp"

namespace quillmoor::operations::cloud {
namespace {

using support::json::Json;
using testing::CloudDrives;
namespace fs = std::filesystem;

using testing::PROVIDERS;

// Counts the entries in the private temp directory whose names carry the cloud download prefix.
// The tests take this number before a transfer and compare it afterwards, so files that were
// already there don't disturb the result. Only a file the transfer itself left behind would change
// it.
std::size_t private_downloads() {
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(*platform::private_temp_dir()))
        if (e.path().filename().string().starts_with("quillmoor_cloud_")) ++count;
    return count;
}

// Adds nothing to the shared fixture and only gives these tests a suite name of their own. The
// scripted server, the accounts, the runtime and the local folder all come from CloudDrives.
class CloudTransfer : public CloudDrives {};

// Sends one local file three times for each provider: refused over an existing item, replacing
// that item, and then new under another name at the root.
TEST_F(CloudTransfer, UploadsLandWithTheirBytesAndHonourKeepExisting) {
    for (CloudProvider provider : PROVIDERS) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        // Seeded anew in each round, because the steps below replace a b.bin and add new.txt. A
        // second provider has to meet the three-byte "old" file again, and no new.txt, or its
        // keep-existing upload there would be refused.
        drive(Json::array({{{"path", "/Docs"}, {"folder", true}}, {{"path", "/Docs/a b.bin"}, {"content", "old"}}}));
        std::string bytes = testing::binary_bytes(70000, 3);
        testing::write_bytes(local / "a b.bin", bytes);
        ItemRef folder = ref_of(provider, "/Docs");

        // The last argument asks to keep what exists. The refusal comes from the provider as a
        // 409, and the size still being 3 shows that the old content was not touched.
        auto refused = run(upload_to_cloud(runtime, (local / "a b.bin").string(), account(provider), folder, "a b.bin",
                                           provider, true));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("Failed to upload file to cloud: API error (409)")) << refused.error();
        EXPECT_EQ(entry_at("/Docs/a b.bin")["size"], 3);

        // The same call with the flag off has to overwrite in place. The returned item is then
        // compared with what the server holds: path, name, size and id.
        auto replaced = run(upload_to_cloud(runtime, (local / "a b.bin").string(), account(provider), folder, "a b.bin",
                                            provider, false));
        ASSERT_TRUE(replaced) << replaced.error();
        EXPECT_EQ(replaced->path, "/Docs/a b.bin");
        EXPECT_EQ(replaced->name, "a b.bin");
        EXPECT_EQ(replaced->size, bytes.size());
        EXPECT_EQ(replaced->id, id_of("/Docs/a b.bin"));
        // The hash is taken over the bytes the server stored, so a body of the right length with
        // wrong content would still fail here.
        EXPECT_EQ(entry_at("/Docs/a b.bin")["sha256"], testing::sha256_hex(bytes));

        // Local and remote names differ on purpose. The source ends in .bin, yet the expected type
        // is text/plain, which fits the remote name new.txt. Keep-existing is on again and must
        // not hinder a name that is free.
        auto fresh = run(upload_to_cloud(runtime, (local / "a b.bin").string(), account(provider),
                                         ItemRef::at_path("root"), "new.txt", provider, true));
        ASSERT_TRUE(fresh) << fresh.error();
        EXPECT_EQ(fresh->path, "/new.txt");
        EXPECT_EQ(fresh->mime_type, "text/plain");
        EXPECT_EQ(entry_at("/new.txt")["sha256"], testing::sha256_hex(bytes));
    }
    // The last Dropbox upload is the one of new.txt, so its argument header shows how
    // keep-existing is sent: mode "add" with autorename off, which makes a clash an error instead
    // of a second, renamed file. The header is compared as text, so key order and spacing count
    // too.
    auto args = fake.requests_to("/2/files/upload");
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back()["headers"]["Dropbox-API-Arg"],
              R"({"autorename":false,"mode":"add","mute":false,"path":"/new.txt"})");
}

// Above the simple-upload limit OneDrive gets a session; its chunks carry
// exact ranges and go to the upload address without the account's token.
TEST_F(CloudTransfer, LargeOneDriveFilesGoThroughASessionInRanges) {
    drive(Json::array());
    // Limit and chunk size are read from the client, so that the file sizes below stay on the
    // edges the client really uses.
    const std::uint64_t limit = quillmoor::cloud::graph_api::SIMPLE_UPLOAD_LIMIT;
    const std::uint64_t chunk = quillmoor::cloud::graph_api::UPLOAD_CHUNK;
    struct Case {
        std::uint64_t size;
        std::vector<std::string> ranges; // empty: one simple PUT
    };
    // The limit itself still goes as one simple PUT, and one byte more opens a session. Range ends
    // are inclusive, so a file of 4194305 bytes ends at byte 4194304. With 2 * chunk + 5 bytes
    // there are two full chunks and a last one of five bytes, from 2 * chunk to 2 * chunk + 4.
    const Case cases[] = {
        {limit, {}},
        {limit + 1, {"bytes 0-4194304/4194305"}},
        {2 * chunk + 5,
         {fmt::format("bytes 0-{}/{}", chunk - 1, 2 * chunk + 5),
          fmt::format("bytes {}-{}/{}", chunk, 2 * chunk - 1, 2 * chunk + 5),
          fmt::format("bytes {}-{}/{}", 2 * chunk, 2 * chunk + 4, 2 * chunk + 5)}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The reset must come first in each round, since the request counts below are meant for
        // this case alone; without it the third case would also see the chunk of the second. The
        // tokens are announced again after it, before the upload needs them.
        fake.control("/_fake/reset", Json::object());
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
        std::string bytes = testing::binary_bytes(c.size, ++n);
        testing::write_bytes(local / "big.bin", bytes);
        auto uploaded = run(upload_to_cloud(runtime, (local / "big.bin").string(), onedrive, ItemRef::at_path("/"),
                                            "big.bin", CloudProvider::OneDrive, false));
        ASSERT_TRUE(uploaded) << uploaded.error();
        EXPECT_EQ(uploaded->size, c.size);
        EXPECT_EQ(entry_at("/big.bin")["sha256"], testing::sha256_hex(bytes));
        // Session chunks go to addresses under /up/, so a file sent with a simple PUT leaves this
        // list empty, and a session leaves one request for each expected range.
        auto chunks = fake.requests_to("/up/");
        ASSERT_EQ(chunks.size(), c.ranges.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_FALSE(chunks[i]["headers"].contains("Authorization"));
        }
        // A session is opened once however many chunks follow, and not at all at or below the
        // limit.
        auto sessions = fake.requests_to("/v1.0/me/drive/root:/big.bin:/createUploadSession");
        EXPECT_EQ(sessions.size(), c.ranges.empty() ? 0u : 1u);
        if (!sessions.empty()) {
            // The upload ran with keep-existing off, which has to reach Graph as "replace". Both
            // sides are parsed, so key order and spacing in the body don't matter.
            EXPECT_EQ(Json::parse(sessions[0]["body"].get<std::string>()),
                      Json::parse(R"({"item":{"@microsoft.graph.conflictBehavior":"replace"}})"));
        }
    }
}

// Scripts both steps of a session upload, the opening and the first chunk, so that the failure
// falls in the middle of the transfer.
TEST_F(CloudTransfer, AFailedSessionChunkEndsTheUpload) {
    drive(Json::array());
    const std::uint64_t chunk = quillmoor::cloud::graph_api::UPLOAD_CHUNK;
    // One byte over two chunks makes three chunks in all. A single request to the upload address
    // therefore proves that two were held back, and also that the refused one was not sent again.
    testing::write_bytes(local / "big.bin", testing::binary_bytes(2 * chunk + 1, 1));
    // The first chunk is refused: nothing further is sent.
    Json session{{"uploadUrl", fake.url("/up/x")}, {"expirationDateTime", "2030-01-01T00:00:00Z"}};
    // The opening is scripted as well, because the upload address must be known beforehand for the
    // second rule to match it.
    Json open_rule{
        {"method", "POST"}, {"path", "/v1.0/me/drive/root:/big.bin:/createUploadSession"}, {"json", session}};
    Json chunk_rule{{"method", "PUT"}, {"path", "/up/x"}, {"status", 500}, {"body", "broken"}};
    fake.control("/_fake/script", Json::array({open_rule, chunk_rule}));
    auto uploaded = run(upload_to_cloud(runtime, (local / "big.bin").string(), onedrive, ItemRef::at_path(""),
                                        "big.bin", CloudProvider::OneDrive, false));
    ASSERT_FALSE(uploaded);
    // The text after the status is the standard reason phrase for 500, not the body "broken" that
    // the server sent.
    EXPECT_EQ(uploaded.error(), "Failed to upload file to cloud: API error (500): Internal Server Error");
    EXPECT_EQ(fake.requests_to("/up/x").size(), 1u);
    // A null entry means the drive has no such item, so the aborted session left no partial file
    // under the final name.
    EXPECT_TRUE(entry_at("/big.bin").is_null());
}

// First come the provider's refusals with their texts, then a local file that doesn't exist, which
// must fail before the network is touched.
TEST_F(CloudTransfer, FailuresAreMappedAndNothingIsSentForALocalFault) {
    drive(Json::array());
    testing::write_bytes(local / "a.txt", "hello");
    struct Case {
        CloudProvider provider;
        const char* path; // the route scripted to fail
        int status;
        Json headers;
        std::string expected;
    };
    // Each provider gets a 401 and a 429 on its own upload route. The 429 rows carry no text of
    // their own, and their expected message is built in the loop.
    const Case cases[] = {
        {CloudProvider::Dropbox, "/2/files/upload", 401, Json::object(),
         "Failed to upload file to cloud: Authentication required"},
        {CloudProvider::Dropbox, "/2/files/upload", 429, Json{{"Retry-After", "7"}}, ""},
        {CloudProvider::OneDrive, "/v1.0/me/drive/root:/a.txt:/content", 401, Json::object(),
         "Failed to upload file to cloud: Authentication required"},
        {CloudProvider::OneDrive, "/v1.0/me/drive/root:/a.txt:/content", 429, Json{{"Retry-After", "7"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.path, c.status));
        fake.control("/_fake/script",
                     Json::array({{{"path", c.path}, {"status", c.status}, {"headers", c.headers}, {"body", ""}}}));
        auto uploaded = run(upload_to_cloud(runtime, (local / "a.txt").string(), account(c.provider),
                                            ItemRef::at_path(""), "a.txt", c.provider, false));
        ASSERT_FALSE(uploaded);
        std::string expected = c.expected;
        // The 7 here has to match the Retry-After value in the table. Taking the wording from
        // CloudError checks that the header's seconds reach the user without repeating the
        // sentence in this test.
        if (expected.empty())
            expected =
                "Failed to upload file to cloud: " + quillmoor::cloud::types::CloudError::rate_limited(7).display();
        EXPECT_EQ(uploaded.error(), expected);
    }
    for (CloudProvider provider : PROVIDERS) {
        // The log length is taken just before the call, so an equal length afterwards shows that
        // not one request went out, whatever its route.
        std::size_t before = fake.log().size();
        auto missing = run(upload_to_cloud(runtime, (local / "gone.txt").string(), account(provider),
                                           ItemRef::at_path(""), "gone.txt", provider, false));
        ASSERT_FALSE(missing);
        // The texts differ because the Dropbox upload fails on reading the file, while the
        // OneDrive one fails earlier, on reading its metadata. The 0 stands where an HTTP status
        // would be, as no answer was received. Only the start is compared, since the rest of the
        // message is not fixed here.
        EXPECT_TRUE(missing.error().starts_with(
            provider == CloudProvider::Dropbox
                ? "Failed to upload file to cloud: API error (0): Failed to read file: "
                : "Failed to upload file to cloud: API error (0): Failed to read file metadata: "))
            << missing.error();
        EXPECT_EQ(fake.log().size(), before);
    }
}

// Each provider first completes a download over an existing file and then has one break off, with
// the count of temporary files checked after both.
TEST_F(CloudTransfer, DownloadsReplaceOnlyWhenCompleteAndLeaveNoTemporaryFile) {
    std::string bytes = testing::binary_bytes(50000, 9);
    for (CloudProvider provider : PROVIDERS) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        // The entry is given a size but no content, so the test compares hashes with the server's
        // own record instead of with bytes it chose.
        drive(Json::array({{{"path", "/r.bin"}, {"size", 50000}}}));
        std::size_t temps = private_downloads();
        // An older file already stands at the target. A download has no keep-existing flag and
        // must replace it once all bytes are there.
        testing::write_bytes(local / "r.bin", "previous");
        auto done = run(download_to_local(runtime, account(provider), ref_of(provider, "/r.bin"),
                                          (local / "r.bin").string(), provider, 50000));
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(testing::sha256_hex(testing::file_bytes(local / "r.bin")), entry_at("/r.bin")["sha256"]);
        EXPECT_EQ(private_downloads(), temps);

        // A body cut short: the local file keeps its old bytes, no temporary file stays.
        testing::write_bytes(local / "r.bin", "previous");
        // Dropbox has one download route for all files, while the OneDrive route contains the
        // item's id and can be built only after the drive is seeded.
        std::string route = provider == CloudProvider::Dropbox ? "/2/files/download"
                                                               : "/v1.0/me/drive/items/" + id_of("/r.bin") + "/content";
        // The answer promises 50000 bytes and delivers three with status 200, so the status alone
        // would pass it as a success.
        fake.control("/_fake/script",
                     Json::array({{{"path", route}, {"status", 200}, {"body", "abc"}, {"announce", 50000}}}));
        auto cut = run(download_to_local(runtime, account(provider), ref_of(provider, "/r.bin"),
                                         (local / "r.bin").string(), provider, 50000));
        ASSERT_FALSE(cut);
        EXPECT_TRUE(cut.error().starts_with("Failed to download cloud file: ")) << cut.error();
        // The old content must survive whole, which rules out writing straight into the target or
        // emptying it before the body is complete.
        EXPECT_EQ(testing::file_bytes(local / "r.bin"), "previous");
        EXPECT_EQ(private_downloads(), temps);
    }
}

// Into a folder of the test's disk and one on another file system (tmpfs):
// the bytes are written once, under a partial name in the destination
// folder, and renamed into place; a body cut short leaves the file there
// as it was and no partial one beside it.
TEST_F(CloudTransfer, DownloadsAreStagedBesideTheirTargetOnAnyFileSystem) {
    // A rename cannot cross file systems. The second folder therefore shows that the partial file
    // is made in the destination itself, and not in a temp directory that might lie on another
    // disk.
    testing::TempDir memory(testing::SHM_BASE);
    for (CloudProvider provider : PROVIDERS) {
        drive(Json::array({{{"path", "/r.bin"}, {"size", 50000}}}));
        std::string route = provider == CloudProvider::Dropbox ? "/2/files/download"
                                                               : "/v1.0/me/drive/items/" + id_of("/r.bin") + "/content";
        for (const fs::path& folder : {local / "here", memory.path() / "there"}) {
            SCOPED_TRACE(fmt::format("{} into {}", models::source::to_str(provider), folder.string()));
            fs::create_directories(folder);
            // The folders are used again for the next provider, so the file of the round before
            // has to go before the watch begins.
            fs::remove(folder / "r.bin");
            // The watch must start after the folder is prepared and before the download, so that
            // it records the events of this download alone.
            testing::FolderArrivals arrivals(folder);
            auto done = run(download_to_local(runtime, account(provider), ref_of(provider, "/r.bin"),
                                              (folder / "r.bin").string(), provider, 50000));
            ASSERT_TRUE(done) << done.error();
            auto seen = arrivals.take();
            // Exactly two events are allowed, one file made and one renamed. A copy into place
            // would show r.bin being made, and a second staging file would add an event.
            ASSERT_EQ(seen.size(), 2u);
            // An event is a verb, a space and a name, so cutting after the first space leaves the
            // name: "renamed r.bin" would give "r.bin".
            std::string staged = seen[0].substr(seen[0].find(' ') + 1);
            EXPECT_EQ(seen[0], "made " + staged);
            // The owner lookup is handed nothing but the staged name, and has to answer with the
            // id of the process that is writing the file.
            EXPECT_EQ(operations::local::partial_copy_owner(staged), platform::sys::current_pid()) << staged;
            EXPECT_EQ(seen[1], "renamed r.bin");
            EXPECT_EQ(testing::sha256_hex(testing::file_bytes(folder / "r.bin")), entry_at("/r.bin")["sha256"]);

            fake.control("/_fake/script",
                         Json::array({{{"path", route}, {"status", 200}, {"body", "abc"}, {"announce", 50000}}}));
            auto cut = run(download_to_local(runtime, account(provider), ref_of(provider, "/r.bin"),
                                             (folder / "r.bin").string(), provider, 50000));
            ASSERT_FALSE(cut);
            // The target now holds the complete file from the first download, so an unchanged hash
            // shows that the cut one never reached it.
            EXPECT_EQ(testing::sha256_hex(testing::file_bytes(folder / "r.bin")), entry_at("/r.bin")["sha256"]);
            // The folder listing must be exactly this one name, so a partial file left under
            // whatever name would fail here.
            EXPECT_EQ(testing::names_in(folder), std::vector<std::string>{"r.bin"});
        }
    }
}

// A body of another size than the answer declares (Dropbox-API-Result), or
// without a declaration than the listing gives (Graph declares none), is
// never the file: a short or long body, a sign-in page answered 200. The
// download fails saying so, the local file keeps its bytes and no
// temporary file stays.
TEST_F(CloudTransfer, DownloadsOfAnotherSizeThanDeclaredOrListedFail) {
    // One row serves both providers. The declared size is used for Dropbox only, the listed size
    // is passed to the download for both, and each provider has its own verdict.
    struct Case {
        const char* label;
        std::string body;
        std::optional<std::uint64_t> declared; // Dropbox-API-Result's size
        std::optional<std::uint64_t> listed;
        bool dropbox_whole;
        bool graph_whole;
    };
    // The fourth row tells the two sources apart. Ten bytes arrive, ten are declared and twelve
    // listed: Dropbox goes by the declaration and accepts, while Graph has only the listing and
    // fails. The sign-in page has no declaration, so Dropbox too falls back to the listed 10,
    // which its 27 bytes don't match. With neither size known, the body is taken as it is.
    const Case cases[] = {
        {"short", "12345", 10, 10, false, false},
        {"long", std::string(44, 'x'), 10, 10, false, false},
        {"a sign-in page", "<html>login required</html>", std::nullopt, 10, false, false},
        {"declared over an older listing", "0123456789", 10, 12, true, false},
        {"whole", "0123456789", 10, 10, true, true},
        {"nothing to measure by", "12345", std::nullopt, std::nullopt, true, true},
    };
    for (CloudProvider provider : PROVIDERS) {
        drive(Json::array({{{"path", "/r.bin"}, {"size", 10}}}));
        bool dropbox = provider == CloudProvider::Dropbox;
        std::string route = dropbox ? "/2/files/download" : "/v1.0/me/drive/items/" + id_of("/r.bin") + "/content";
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", models::source::to_str(provider), c.label));
            Json headers = Json::object();
            // Graph rows, and Dropbox rows without a declared size, go out with no such header,
            // which leaves the listing as the only measure.
            if (dropbox && c.declared)
                headers["Dropbox-API-Result"] =
                    Json{{"name", "r.bin"}, {"id", id_of("/r.bin")}, {"size", *c.declared}}.dump();
            fake.control("/_fake/script",
                         Json::array({{{"path", route}, {"status", 200}, {"body", c.body}, {"headers", headers}}}));
            std::size_t temps = private_downloads();
            testing::write_bytes(local / "r.bin", "previous");
            auto got = run(download_to_local(runtime, account(provider), ref_of(provider, "/r.bin"),
                                             (local / "r.bin").string(), provider, c.listed));
            bool whole = dropbox ? c.dropbox_whole : c.graph_whole;
            EXPECT_EQ(got.has_value(), whole) << (got ? "" : got.error());
            // The file is either the whole body or the old content, with nothing in between.
            EXPECT_EQ(testing::file_bytes(local / "r.bin"), whole ? c.body : "previous");
            if (!got) {
                // This wording belongs to the size check, so a download that failed for some other
                // reason would not pass as a refusal here.
                EXPECT_NE(got.error().find("The download gave"), std::string::npos) << got.error();
            }
            EXPECT_EQ(private_downloads(), temps);
        }
    }
}

// A name no local file system takes fails naming the item, before
// anything is fetched, never naming the private download.
TEST_F(CloudTransfer, ADownloadToANameTooLongForTheDiskNamesTheItem) {
    drive(Json::array({{{"path", "/r.bin"}, {"size", 10}}}));
    // 296 letters and the four of ".bin" make 300 bytes, well over the 255 that one name may hold.
    std::string name = std::string(296, 'n') + ".bin";
    for (CloudProvider provider : PROVIDERS) {
        // Taken before the call, so that an unchanged log proves the name was checked ahead of the
        // first request.
        std::size_t requests = fake.log().size();
        auto got = run(download_to_local(runtime, account(provider), ref_of(provider, "/r.bin"),
                                         (local / name).string(), provider, 10));
        ASSERT_FALSE(got);
        // Compared in full, so neither a folder path nor the name of a temporary file can slip
        // into what the user reads.
        EXPECT_EQ(got.error(), "Failed to save '" + name +
                                   "': the name is longer than the 255 bytes a local file name "
                                   "may hold");
        EXPECT_EQ(fake.log().size(), requests);
    }
}

// Runs an upload and a download whose stop was asked for in advance, and looks for traces on the
// drive, in the target folder and in the private temp directory.
TEST_F(CloudTransfer, ACancelledTransferStopsAndLeavesNothing) {
    drive(Json::array({{{"path", "/r.bin"}, {"size", 1000}}}));
    testing::write_bytes(local / "a.bin", testing::binary_bytes(1000, 1));
    for (CloudProvider provider : PROVIDERS) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        std::stop_source stop;
        // Requested before either transfer starts, so the outcome does not depend on timing.
        stop.request_stop();
        auto up = run(upload_to_cloud(runtime, (local / "a.bin").string(), account(provider), ItemRef::at_path(""),
                                      "a.bin", provider, false, stop.get_token()));
        ASSERT_FALSE(up);
        EXPECT_NE(up.error().find("cancelled"), std::string::npos) << up.error();
        EXPECT_TRUE(entry_at("/a.bin").is_null());
        std::size_t temps = private_downloads();
        auto down = run(download_to_local(runtime, account(provider), ref_of(provider, "/r.bin"),
                                          (local / "r.bin").string(), provider, 1000, stop.get_token()));
        ASSERT_FALSE(down);
        // The folder holds only the upload's source, so neither r.bin nor a partial copy of it was
        // left there.
        EXPECT_EQ(testing::names_in(local.path()), std::vector<std::string>{"a.bin"});
        EXPECT_EQ(private_downloads(), temps);
    }
}

} // namespace
} // namespace quillmoor::operations::cloud
