// Whole folders between the disk and both cloud providers.

#include <filesystem>

#include <sys/stat.h>

#include "cloud_drive_fixture.hpp"
#include "helpers/recording_emitter.hpp"
#include "operations/cloud/items.hpp"
#include "operations/folder/trees.hpp"
#include "operations/progress.hpp"

namespace quillmoor::operations::folder {
namespace {

using support::json::Json;
using testing::CloudDrives;
namespace fs = std::filesystem;

using testing::PROVIDERS;

// Adds a progress tracker to the cloud fixture. A test keeps one tracker through all its
// transfers, so the count runs on from one provider to the next.
class CloudTrees : public CloudDrives {
protected:
    testing::RecordingEmitter emitter;
    // Built from the emitter, which must therefore stay declared above it, as members are
    // initialised in the order of their declaration.
    progress::ProgressTracker tracker{emitter, "op_1", types::OperationAction::Copy, 0};

    // Three files and a sub-folder holding one more, with binary bytes.
    void local_tree(const fs::path& root) {
        testing::write_bytes(root / "a.bin", testing::binary_bytes(3000, 1));
        testing::write_bytes(root / "b.txt", "bee");
        // Five million bytes lie above the 4194304 at which the transfer tests place the
        // simple-upload limit, so on OneDrive this file goes through a session within a tree
        // upload.
        testing::write_bytes(root / "c.bin", testing::binary_bytes(5000000, 2));
        testing::write_bytes(root / "Sub" / "d.bin", testing::binary_bytes(700, 4));
    }
};

TEST_F(CloudTrees, UploadAndDownloadRoundTripWithTheirBytes) {
    for (CloudProvider provider : PROVIDERS) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        drive(Json::array({{{"path", "/Up"}, {"folder", true}}}));
        // Each provider has its own folders, so files brought back for one can't stand in for
        // those of the other.
        fs::path from = local / models::source::to_str(provider) / "from";
        local_tree(from);
        // Never uploaded, though counted.
        testing::write_bytes(from / ".DS_Store", "x");
        // Opening a pipe to read waits until someone writes to it, so an upload that did not skip
        // this entry would hang.
        mkfifo((from / "pipe").c_str(), 0600);
        // Three files, Sub, the file in it, .DS_Store and the pipe make seven.
        EXPECT_EQ(count_local_folder_items(from.string()), 7u);

        ItemRef up_ref = ref_of(provider, "/Up");
        auto uploaded = run(upload_folder_contents_recursive(runtime, from.string(), account(provider), up_ref,
                                                             provider, true, tracker));
        ASSERT_TRUE(uploaded) << uploaded.error();
        // The five are the four regular files and the folder Sub, as folders count as items. The
        // remote count and the download below must arrive at the same number.
        EXPECT_EQ(*uploaded, 5u);
        for (const char* name : {"a.bin", "b.txt", "c.bin", "Sub/d.bin"})
            EXPECT_EQ(entry_at(std::string("/Up/") + name)["sha256"],
                      testing::sha256_hex(testing::file_bytes(from / name)))
                << name;
        EXPECT_TRUE(entry_at("/Up/.DS_Store").is_null());
        EXPECT_EQ(run(count_cloud_folder_items(runtime, account(provider), up_ref, provider)), 5u);

        fs::path back = local / models::source::to_str(provider) / "back";
        fs::create_directories(back);
        auto downloaded = run(
            download_folder_contents_recursive(runtime, account(provider), up_ref, back.string(), provider, tracker));
        ASSERT_TRUE(downloaded) << downloaded.error();
        EXPECT_EQ(*downloaded, 5u);
        for (const char* name : {"a.bin", "b.txt", "c.bin", "Sub/d.bin"})
            EXPECT_EQ(testing::file_bytes(back / name), testing::file_bytes(from / name)) << name;
    }
    // Two providers with five items up and five down each give 20. The pipe and .DS_Store must not
    // have moved the counter.
    EXPECT_EQ(tracker.current(), 20u);
}

// First an upload with keep-existing off into a folder that already has Sub, then one with it on
// that meets a clash.
TEST_F(CloudTrees, ReplacingUploadsReuseFoldersAndTheFirstFailureStops) {
    drive(Json::array({{{"path", "/Up"}, {"folder", true}},
                       {{"path", "/Up/Sub"}, {"folder", true}},
                       {{"path", "/Up/Sub/d.bin"}, {"content", "old"}}}));
    local_tree(local / "from");
    // Remembered to show that Sub was filled where it stood. Deleting and making it again would
    // give another id.
    std::string sub_id = id_of("/Up/Sub");
    auto replaced = run(upload_folder_contents_recursive(runtime, (local / "from").string(), onedrive,
                                                         ref_of(CloudProvider::OneDrive, "/Up"),
                                                         CloudProvider::OneDrive, false, tracker));
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(id_of("/Up/Sub"), sub_id);
    EXPECT_EQ(entry_at("/Up/Sub/d.bin")["sha256"], testing::sha256_hex(testing::file_bytes(local / "from/Sub/d.bin")));

    // Keeping what exists: the first clash ends the upload, naming the file.
    drive(Json::array({{{"path", "/Up"}, {"folder", true}}, {{"path", "/Up/b.txt"}, {"content", "old"}}}));
    // Without Sub only the three top-level files remain, and b.txt is the one that clashes.
    fs::remove_all(local / "from/Sub");
    auto kept = run(upload_folder_contents_recursive(runtime, (local / "from").string(), dropbox,
                                                     ItemRef::at_path("/Up"), CloudProvider::Dropbox, true, tracker));
    ASSERT_FALSE(kept);
    // The message starts with the full local path, so the user can tell which file of the tree
    // stopped the upload.
    EXPECT_TRUE(kept.error().starts_with((local / "from/b.txt").string() + ": Failed to upload file to cloud: "))
        << kept.error();
    EXPECT_EQ(testing::file_bytes(local / "from/b.txt"), "bee");
    EXPECT_EQ(entry_at("/Up/b.txt")["size"], 3);
}

// Names from the provider are joined to local paths only when they are one
// safe segment a local file system takes; the others are reported by name
// and the rest still arrives.
TEST_F(CloudTrees, UnsafeRemoteNamesAreRefusedAndTheRestArrives) {
    drive(Json::array({{{"path", "/Down"}, {"folder", true}}, {{"path", "/Down/ok.txt"}, {"content", "fine"}}}));
    std::string id = id_of("/Down");
    Json evil = Json::array();
    const std::string long_name = std::string(296, 'n') + ".txt";
    // Two names that would leave the folder, one of 300 bytes and one good one. They are served as
    // a scripted listing, with ids x0 to x2 for the bad ones.
    for (const std::string& name : {std::string(".."), std::string("../escape.txt"), long_name, std::string("ok.txt")})
        evil.push_back({{"id", std::string("x") + std::to_string(evil.size())},
                        {"name", name},
                        {"size", 4},
                        {"file", Json::object()}});
    // The good entry needs the id of the real file, or its content could not be fetched.
    evil.back()["id"] = id_of("/Down/ok.txt");
    // The rule matches the listing by folder id, which is why the download below refers to the
    // folder by id and not by path.
    fake.control("/_fake/script",
                 Json::array({{{"path", "/v1.0/me/drive/items/" + id + "/children"}, {"json", {{"value", evil}}}}}));
    fs::create_directories(local / "in");
    std::vector<std::string> refused;
    auto done = run(download_folder_contents_recursive(runtime, onedrive, ItemRef::with_id(id), (local / "in").string(),
                                                       CloudProvider::OneDrive, tracker, TreeControl{{}, &refused}));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, 1u);
    // Refused names don't fail the call; they are gathered through the pointer in TreeControl, in
    // listing order, so the long name is the third.
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[2], "'" + long_name + "': the name is longer than the 255 bytes a local file name may hold");
    EXPECT_EQ(testing::file_bytes(local / "in/ok.txt"), "fine");
    // "../escape.txt" joined to the "in" folder would have landed here, one level up.
    EXPECT_FALSE(fs::exists(local / "escape.txt"));
}

// The link "again" points to the folder that holds it. It counts as one item beside a.txt but is
// not entered, and the upload reports it as refused while a.txt still arrives.
TEST_F(CloudTrees, ALinkBackUpIsNotFollowedForEver) {
    drive(Json::array());
    testing::write_bytes(local / "loop/a.txt", "a");
    fs::create_directory_symlink(local / "loop", local / "loop/again");
    EXPECT_EQ(count_local_folder_items((local / "loop").string()), 2u);
    std::vector<std::string> refused;
    auto up = run(upload_folder_contents_recursive(runtime, (local / "loop").string(), dropbox, ItemRef::at_path(""),
                                                   CloudProvider::Dropbox, true, tracker, TreeControl{{}, &refused}));
    ASSERT_TRUE(up) << up.error();
    EXPECT_EQ(*up, 1u);
    EXPECT_EQ(refused.size(), 1u);
}

TEST_F(CloudTrees, CancellingStopsBeforeTheNextItem) {
    drive(Json::array({{{"path", "/Up"}, {"folder", true}}}));
    local_tree(local / "from");
    std::stop_source stop;
    stop.request_stop();
    auto up =
        run(upload_folder_contents_recursive(runtime, (local / "from").string(), dropbox, ItemRef::at_path("/Up"),
                                             CloudProvider::Dropbox, true, tracker, TreeControl{stop.get_token()}));
    ASSERT_FALSE(up);
    // The bare cancel text is expected, without the path that a failing file puts in front. No
    // upload request may have gone out either.
    EXPECT_EQ(up.error(), CANCELLED);
    EXPECT_TRUE(fake.requests_to("/2/files/upload").empty());
}

} // namespace
} // namespace quillmoor::operations::folder
