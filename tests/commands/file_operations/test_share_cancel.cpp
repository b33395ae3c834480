// "cancel_operation" while a large file is on its way to or from a share,
// against Apache with mod_dav and moto: the transfer stops in flight, and
// what the servers, the disk and the catalogue hold afterwards is read back.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/sync/change_batch.hpp"
#include "commands/file_operations/share_rig.hpp"
#include "helpers/archive_fixtures.hpp"
#include "persistence/sources/write.hpp"
#include "platform/private_temp.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using qmt::Kind;
using Json = support::json::Json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Sparse: it costs no disk to make, and takes far longer to send than a cancel to arrive.
constexpr std::uintmax_t LARGE = std::uintmax_t(1) << 30;

// Asks the running operation to stop once the transfer of a file named
// "a.txt" begins (an upload to its temporary name included), `after` later.
class CancelOnLargeFile {
public:
    CancelOnLargeFile(qmt::ShareRig& rig, std::chrono::milliseconds after) : m_rig(rig), m_after(after) {
        auto seen = [this](const std::string& path) { cancel_soon(path); };
        rig.dav_tap->set_on_upload(seen);
        rig.s3_tap->set_on_upload(seen);
        rig.dav_tap->set_fault([this](const std::string& op, const std::string& path) {
            if (op == "download") cancel_soon(path);
            return std::optional<network::types::NetworkError>();
        });
    }
    ~CancelOnLargeFile() {
        if (m_thread.joinable()) m_thread.join();
        m_rig.dav_tap->clear();
        m_rig.s3_tap->clear();
    }

private:
    void cancel_soon(const std::string& path) {
        if (path.find("/a.txt") == std::string::npos || m_thread.joinable()) return;
        std::string id;
        for (const auto& event : m_rig.f.sink->events())
            if (event.name == "file-operation-progress") id = event.payload["operationId"];
        m_thread = std::thread([this, id] {
            std::this_thread::sleep_for(m_after);
            (void)m_rig.f.invoke("cancel_operation", {{"operationId", id}});
        });
    }

    qmt::ShareRig& m_rig;
    std::chrono::milliseconds m_after;
    std::thread m_thread;
};

// The names in a folder of the place, read from the place itself.
std::vector<std::string> names_in(qmt::ShareRig& rig, Kind kind, const std::string& folder) {
    std::vector<std::string> names;
    if (kind == Kind::S3) {
        auto listed = support::block_on(rig.f.runtime, rig.s3_tap->list_children(rig.bucket, "/" + folder));
        if (listed)
            for (const auto& entry : *listed) names.push_back(entry.name);
    } else {
        fs::path dir = kind == Kind::WebDav ? rig.dir.share() / folder : fs::path(rig.folder_path(kind, folder));
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string last_progress_status(qmt::ShareRig& rig) {
    std::string status;
    for (const auto& event : rig.f.sink->events())
        if (event.name == "file-operation-progress") status = event.payload["status"];
    return status;
}

// The destination folder holds exactly `names` once Apache has dropped its
// own partial write, which it does on seeing the connection gone, a moment
// after the answer may have come. The contents are not printed: a partial
// file would be a gigabyte.
void expect_only(qmt::ShareRig& rig, Kind kind, const std::string& folder, const std::vector<std::string>& names,
                 const char* label) {
    auto now = [&] { return names_in(rig, kind, folder); };
    EXPECT_TRUE(qmt::eventually([&] { return now() == names; }))
        << label << ": " << fmt::format("{}", fmt::join(now(), ", "));
}

void expect_no_staging_left(const char* label) {
    auto staging = platform::private_temp_dir();
    ASSERT_TRUE(staging) << label;
    for (const auto& entry : fs::directory_iterator(*staging))
        EXPECT_FALSE(entry.path().filename().string().starts_with("quillmoor_net")) << label << ": " << entry.path();
}

std::uintmax_t size_of_large(qmt::ShareRig& rig, Kind kind, const std::string& relative) {
    std::error_code missing;
    auto path = kind == Kind::Local ? fs::path(rig.folder_path(kind, relative)) : rig.dir.share() / relative;
    return fs::file_size(path, missing);
}

struct FileCase {
    const char* name;
    Kind from;
    Kind to;
    // Moved first, and whole.
    const char* small;
    // How long the cancel waits once the large file is handed over: an S3
    // upload hashes the whole file before its first byte goes out.
    std::chrono::milliseconds after;
};

// Each move takes a small file, then a large one that replaces an old target
// and is cancelled while its transfer runs. Had the transfer gone on, the
// target would hold the new bytes; instead the small file is counted, the
// large one is listed as cancelled, its source and the old target are as they
// were, and nothing partial is left on the share, on disk or in the catalogue.
TEST(ShareCancel, ACancelStopsTheFileInFlight) {
    qmt::PrivateTemp temp; // the staging folders of this test alone
    qmt::ShareRig rig({"big"});
    fs::resize_file(rig.folder_path(Kind::Local, "big/a.txt"), LARGE);
    fs::resize_file(rig.dir.share() / "big/a.txt", LARGE);
    const std::vector<FileCase> cases{
        {"upload to webdav", Kind::Local, Kind::WebDav, "b.txt", 0ms},
        {"upload to s3", Kind::Local, Kind::S3, "sub/c.txt", 1000ms},
        {"download from webdav", Kind::WebDav, Kind::Local, "b.txt", 0ms},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string into = "landing" + std::to_string(i);
        rig.make_folder(c.to, into);
        rig.put(c.to, into + "/a.txt", "old bytes");
        const std::string small_name = fs::path(c.small).filename().string();
        auto small = rig.row_id(c.from, std::string("big/") + c.small);
        auto large = rig.row_id(c.from, "big/a.txt");
        ASSERT_NE(small, 0) << c.name;
        auto large_path = rig.folder_path(c.from, "big/a.txt");
        Json answer;
        {
            CancelOnLargeFile cancel(rig, c.after);
            answer = answer_of(rig, "move_files_to",
                               {{"fileIds", {small, large}},
                                {"destination", rig.destination(c.to, into)},
                                {"conflictResolutions", {{large_path, "replace"}}},
                                {"crossSourceConfirmed", true}});
        }

        EXPECT_EQ(answer["type"], "partial_success") << c.name << " " << answer.dump();
        EXPECT_EQ(answer["filesProcessed"], 1) << c.name;
        EXPECT_EQ(answer["failed"], (Json{{{"path", large_path}, {"error", "Operation cancelled"}}})) << c.name;
        EXPECT_EQ(last_progress_status(rig), "cancelled") << c.name;
        // The move never removed the source of the cancelled file.
        EXPECT_EQ(rig.row_id(c.from, "big/a.txt"), large) << c.name;
        EXPECT_EQ(size_of_large(rig, c.from, "big/a.txt"), LARGE) << c.name;
        EXPECT_EQ(rig.row_id(c.from, std::string("big/") + c.small), 0) << c.name;
        // The small file and the old target alone: no temporary upload, no
        // partial object or download beside them, no row for the large file.
        expect_only(rig, c.to, into, {"a.txt", small_name}, c.name);
        auto landed = rig.tree_at(c.to, into);
        EXPECT_TRUE(landed["a.txt"] == "old bytes") << c.name;
        EXPECT_EQ(landed[small_name], qmt::sample_tree().at(c.small)) << c.name;
        EXPECT_EQ(rig.f.count(fmt::format("SELECT COUNT(*) FROM files WHERE source_id = {} AND size = {}",
                                          rig.source(c.to), LARGE)),
                  0)
            << c.name;
        expect_no_staging_left(c.name);
    }
}

struct TreeCase {
    const char* name;
    const char* command;
    Kind from;
    Kind to;
    // What the destination folder holds before, and must hold after.
    std::vector<std::string> kept;
    std::chrono::milliseconds after;
};

// The same for folder transfers and imports: a cancel while the large file
// is in flight ends the command as cancelled, a folder it created is gone
// again and an object it was replacing is as it was. The trees hold the large
// file alone, so no later file boundary could stop them instead.
TEST(ShareCancel, ACancelStopsFolderTransfersAndImportsInFlight) {
    qmt::PrivateTemp temp;
    qmt::ShareRig rig({"big"});
    for (const fs::path& tree : {fs::path(rig.folder_path(Kind::Local, "big")), rig.dir.share() / "big"}) {
        fs::remove(tree / "b.txt");
        fs::remove_all(tree / "sub");
        fs::resize_file(tree / "a.txt", LARGE);
    }
    const std::vector<TreeCase> cases{
        {"folder to webdav", "copy_folder_to", Kind::Local, Kind::WebDav, {}, 0ms},
        {"folder from webdav", "copy_folder_to", Kind::WebDav, Kind::Local, {}, 0ms},
        {"import to s3", "import_external_files_to_network", Kind::Local, Kind::S3, {"a.txt"}, 1000ms},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string into = "tree" + std::to_string(i);
        rig.make_folder(c.to, into);
        for (const auto& name : c.kept) rig.put(c.to, into + "/" + name, "old bytes");
        Json args = std::string(c.command) == "copy_folder_to"
                        ? Json{{"sourceId", rig.source(c.from)},
                               {"folderPath", rig.folder_path(c.from, "big")},
                               {"destination", rig.destination(c.to, into)},
                               {"isCloud", false}}
                        : Json{{"sourceId", rig.source(c.to)},
                               {"folderPath", rig.folder_path(c.to, into)},
                               {"sourcePaths", {rig.folder_path(c.from, "big/a.txt")}}};
        Json answer;
        {
            CancelOnLargeFile cancel(rig, c.after);
            answer = answer_of(rig, c.command, args);
        }

        EXPECT_EQ(answer, (Json{{"type", "error"}, {"message", "Operation cancelled"}})) << c.name;
        EXPECT_EQ(last_progress_status(rig), "cancelled") << c.name;
        expect_only(rig, c.to, into, c.kept, c.name);
        for (const auto& name : c.kept) EXPECT_TRUE(rig.tree_at(c.to, into)[name] == "old bytes") << c.name;
        EXPECT_TRUE(rig.rows_at(c.to, into).empty()) << c.name;
        EXPECT_EQ(size_of_large(rig, c.from, "big/a.txt"), LARGE) << c.name;
        expect_no_staging_left(c.name);
    }
}

// A drive file on its way to a share stops in flight too: the drive holds
// its answer back far longer than the cancel takes, so a success would mean
// the cancel did not reach the download.
TEST(ShareCancel, ADriveFileOnItsWayToAShareStopsInFlight) {
    qmt::PrivateTemp temp;
    qmt::ShareRig rig({"tree"});
    qmt::CloudFake fake;
    const std::string account = "dbid:cancel-" + std::to_string(getpid());
    fake.accept_tokens({"at-ok"}, {"rt-ok"});
    ASSERT_TRUE(cloud::credentials::store_tokens(account, "at-ok", "rt-ok", std::time(nullptr) + 3600));
    auto box = persistence::sources::insert_cloud_source(rig.f.cat.db(), "Box", models::source::CloudProvider::Dropbox,
                                                         account, std::nullopt)
                   ->id;
    fake.control("/_fake/drive", Json{{"entries", Json::array({{{"path", "/In"}, {"folder", true}},
                                                               {{"path", "/In/a.txt"}, {"content", "alpha"}}})}});
    std::vector<models::change_item::ChangeItem> changes;
    for (const auto& e : fake.entries())
        if (!e["folder"])
            changes.push_back(
                {e["id"], "a.txt", "/In/a.txt", std::nullopt, e["size"].get<std::int64_t>(), 0, false, false});
    cloud::sync::SyncCounters counters;
    ASSERT_TRUE(cloud::sync::apply_change_batch(rig.f.cat.db(), *rig.f.sink, box, changes, nullptr, counters));
    auto file = rig.f.count(fmt::format("SELECT id FROM files WHERE source_id = {} AND path = '/In/a.txt'", box));
    fake.control("/_fake/script", Json::array({{{"path", "/2/files/download"}, {"pass", true}, {"delay", 6}}}));
    rig.make_folder(Kind::WebDav, "fromdrive");

    std::thread canceller([&] {
        std::string id;
        EXPECT_TRUE(qmt::eventually([&] {
            for (const auto& event : rig.f.sink->events())
                if (event.name == "file-operation-progress") id = event.payload["operationId"];
            return !id.empty();
        }));
        std::this_thread::sleep_for(1s);
        (void)rig.f.invoke("cancel_operation", {{"operationId", id}});
    });
    auto answer = answer_of(rig, "copy_files_to",
                            {{"fileIds", {file}}, {"destination", rig.destination(Kind::WebDav, "fromdrive")}});
    canceller.join();

    EXPECT_EQ(answer, (Json{{"type", "error"}, {"message", "Operation cancelled"}}));
    EXPECT_EQ(last_progress_status(rig), "cancelled");
    EXPECT_TRUE(names_in(rig, Kind::WebDav, "fromdrive").empty());
    EXPECT_TRUE(rig.rows_at(Kind::WebDav, "fromdrive").empty());
    expect_no_staging_left("drive to webdav");
    cloud::credentials::delete_credential(account);
}

} // namespace
