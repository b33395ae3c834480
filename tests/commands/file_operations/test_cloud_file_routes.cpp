// "copy_files_to" and "move_files_to" along every cloud route, against the
// loopback fake of Dropbox and OneDrive: drive, disk and catalogue agree
// afterwards, and every transferred file keeps its bytes.

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/sync/change_batch.hpp"
#include "operation_fixture.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/write.hpp"

namespace quillmoor::testing {
namespace {

using models::source::CloudProvider;
using support::json::Json;
namespace fs = std::filesystem;

// Gives the digest as 64 lower-case hex digits, the form in which the fake reports an entry's
// `sha256`, so the two can be compared as strings. The width of two keeps leading zeros: a byte of
// 10 becomes `0a`, not `a`.
std::string sha256_of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

// Reads in binary so that the bytes come back unconverted. A file that cannot be opened gives an
// empty string, so a missing file shows up as a content mismatch and not as an exception.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds content that can be computed again from the name alone, so tests need not keep a copy.
// Size and pattern follow from the length of the name: `a.txt` has 5 characters and gives 2000 + 5
// * 97 = 2485 bytes, starting 5, 36, 67. The step of 31 runs through all 256 byte values, zero
// included, so a transfer that converts text or stops at a zero byte would be noticed.
std::string bytes_for(const std::string& name) {
    std::string out(2000 + name.size() * 97, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 31 + name.size()) & 0xFF);
    return out;
}

// Two cloud sources, one for each provider, stand beside the local source in one catalogue, and a
// single fake answers for both accounts. The fake keeps one tree: a file deleted through OneDrive
// is gone for Dropbox too, while each source has rows of its own. Tests therefore look at the
// drive with `entry_at` and at the catalogue with `cloud_id`, which needs the provider.
class CloudFileRoutes : public OperationFixture {
protected:
    // Tokens are stored under the account id. The process id in it keeps test processes that run
    // at the same time from overwriting or deleting each other's tokens.
    const std::string dropbox = "dbid:routes-" + std::to_string(getpid());
    const std::string onedrive = "graph-routes-" + std::to_string(getpid());
    std::int64_t dropbox_source = 0;
    std::int64_t onedrive_source = 0;
    CloudFake fake;

    // The fake has to know the tokens and the credentials have to be stored before a command can
    // talk to a drive. Checks here are `EXPECT` because GoogleTest's fatal `ASSERT` returns from
    // the function and cannot be used in a constructor.
    CloudFileRoutes() {
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
        auto later = static_cast<std::int64_t>(std::time(nullptr)) + 3600;
        EXPECT_TRUE(cloud::credentials::store_tokens(dropbox, "at-ok", "rt-ok", later));
        EXPECT_TRUE(cloud::credentials::store_tokens(onedrive, "at-ok", "rt-ok", later));
        dropbox_source =
            persistence::sources::insert_cloud_source(db(), "Box", CloudProvider::Dropbox, dropbox, std::nullopt)->id;
        onedrive_source =
            persistence::sources::insert_cloud_source(db(), "Drive", CloudProvider::OneDrive, onedrive, std::nullopt)
                ->id;
    }
    ~CloudFileRoutes() override {
        cloud::credentials::delete_credential(dropbox);
        cloud::credentials::delete_credential(onedrive);
    }

    std::int64_t source_of(CloudProvider p) const {
        return p == CloudProvider::Dropbox ? dropbox_source : onedrive_source;
    }
    const std::string& account_of(CloudProvider p) const { return p == CloudProvider::Dropbox ? dropbox : onedrive; }

    // Compares without regard to case. A missing entry comes back as null, and reading a field
    // such as `sha256` from that null gives null again, so a comparison fails with a message;
    // turning it into a `std::string` throws instead.
    Json entry_at(const std::string& path) {
        for (auto& e : fake.entries())
            if (strcasecmp(e["path"].get<std::string>().c_str(), path.c_str()) == 0) return e;
        return nullptr;
    }

    // Both drives hold the same tree; its files are catalogued in both cloud sources.
    void cloud_tree() {
        Json entries = Json::array({{{"path", "/In"}, {"folder", true}},
                                    {{"path", "/Out"}, {"folder", true}},
                                    {{"path", "/In/Sub"}, {"folder", true}}});
        // The body names its own path, so mixed-up files are noticed: `/In/a.txt` holds the 14
        // bytes `/In/a.txt body`.
        for (const char* name : {"/In/a.txt", "/In/b.bin", "/In/c.txt", "/In/Sub/d.txt"})
            entries.push_back({{"path", name}, {"content", std::string(name) + " body"}});
        fake.control("/_fake/drive", Json{{"entries", entries}});
        // Rows are made by the sync code's change batch, with the ids the fake gave the entries,
        // so the fake must be loaded first. Four files in two sources make eight rows; folders are
        // passed over.
        for (std::int64_t source : {dropbox_source, onedrive_source}) {
            std::vector<models::change_item::ChangeItem> changes;
            for (const auto& e : fake.entries()) {
                if (e["folder"]) continue;
                std::string path = e["path"];
                // The name is what follows the last slash: for `/In/Sub/d.txt` that slash is at
                // index 7 and the name starts at 8.
                changes.push_back({e["id"], path.substr(path.rfind('/') + 1), path, std::nullopt,
                                   e["size"].get<std::int64_t>(), 0, false, false});
            }
            cloud::sync::SyncCounters counters;
            ASSERT_TRUE(cloud::sync::apply_change_batch(db(), *emitter, source, changes, nullptr, counters));
        }
    }

    // Looks the folder's id up at the moment of the call, so it has to run after `cloud_tree` and
    // again once the fake was reloaded. A folder the drive does not hold yields an empty id with
    // its path still filled in.
    Json cloud_destination(CloudProvider p, const std::string& folder) {
        std::string id;
        if (auto e = entry_at(folder); !e.is_null()) id = e["id"];
        return Json{{"type", "cloud"},
                    {"provider", models::source::to_str(p)},
                    {"accountId", account_of(p)},
                    {"folderId", id},
                    {"folderPath", folder}};
    }
    Json local_destination(const std::string& folder) { return Json{{"type", "local"}, {"path", folder}}; }

    // The source is part of the query because both cloud sources hold the same paths. Zero covers
    // two cases, a failed query and a path without a row: the outer result is tested first, then
    // the optional inside it. Tests compare with 0 to say that a file has left the catalogue.
    std::int64_t cloud_id(CloudProvider p, const std::string& path) {
        auto id = db().with_connection([&](persistence::Connection& conn) {
            return conn.query_optional<std::int64_t>("SELECT id FROM files WHERE source_id = ?1 AND path = ?2",
                                                     source_of(p), path);
        });
        return id && *id ? **id : 0;
    }
    // Ids come in the order of the paths, which the deletion test relies on; a path without a row
    // leaves a 0 in its place.
    std::vector<std::int64_t> cloud_ids(CloudProvider p, const std::vector<std::string>& paths) {
        std::vector<std::int64_t> ids;
        for (const auto& path : paths) ids.push_back(cloud_id(p, path));
        return ids;
    }
    // The bytes follow from the whole relative path, not from the file name: `r0/a.txt` has 8
    // characters and gives 2776 bytes. Expected hashes must therefore be taken from the same
    // `rel`.
    std::int64_t local_file(const std::string& rel) { return add_file(rel, bytes_for(rel)); }
};

const char* kind_name(std::optional<CloudProvider> p) { return p ? models::source::to_str(*p).data() : "local"; }

// Every route with three files: where they land, that their bytes are
// the same, and that the catalogue lists them there.
TEST_F(CloudFileRoutes, EveryRouteCopiesThreeFilesWithTheirBytes) {
    struct Route {
        std::optional<CloudProvider> from, to; // none: local
        const char* server_side;               // the request a same-account copy makes, or nullptr
    };
    const Route routes[] = {
        {std::nullopt, CloudProvider::Dropbox, nullptr},
        {std::nullopt, CloudProvider::OneDrive, nullptr},
        {CloudProvider::Dropbox, std::nullopt, nullptr},
        {CloudProvider::OneDrive, std::nullopt, nullptr},
        {CloudProvider::Dropbox, CloudProvider::OneDrive, nullptr},
        {CloudProvider::OneDrive, CloudProvider::Dropbox, nullptr},
        {CloudProvider::Dropbox, CloudProvider::Dropbox, "/2/files/copy_v2"},
        {CloudProvider::OneDrive, CloudProvider::OneDrive, "/copy"},
    };
    // Grows only after the local names were built, so `r0` and `out0` belong to the same pass and
    // no route finds local files of an earlier one.
    int n = 0;
    for (const Route& route : routes) {
        SCOPED_TRACE(fmt::format("{} -> {}", kind_name(route.from), kind_name(route.to)));
        cloud_tree();
        std::vector<std::string> names{"a.txt", "b.bin", "c.txt"};
        std::vector<std::int64_t> ids;
        std::map<std::string, std::string> expected; // name -> sha256
        if (!route.from) {
            for (const auto& name : names) {
                std::string rel = fmt::format("r{}/{}", n, name);
                ids.push_back(local_file(rel));
                expected[name] = sha256_of(bytes_for(rel));
            }
        } else {
            for (const auto& name : names) {
                ids.push_back(cloud_id(*route.from, "/In/" + name));
                expected[name] = entry_at("/In/" + name)["sha256"];
            }
        }
        std::string out_dir = path(fmt::format("out{}", n++));
        fs::create_directories(out_dir);
        Json destination = route.to ? cloud_destination(*route.to, "/Out") : local_destination(out_dir);
        auto answer = call("copy_files_to", Json{{"fileIds", ids}, {"destination", destination}});
        ASSERT_EQ(answer["type"], "success") << answer.dump();
        EXPECT_EQ(answer["filesProcessed"], 3);
        EXPECT_EQ(answer["newFileIds"].size(), route.to ? 3u : 3u);
        for (const auto& name : names) {
            if (route.to) {
                EXPECT_EQ(entry_at("/Out/" + name)["sha256"], expected[name]) << name;
                EXPECT_NE(cloud_id(*route.to, "/Out/" + name), 0) << name;
            } else {
                EXPECT_EQ(sha256_of(read_all(out_dir + "/" + name)), expected[name]) << name;
                EXPECT_TRUE(id_at(out_dir + "/" + name)) << name;
            }
        }
        // Within one account the provider copies by itself. OneDrive's request carries more in
        // front of `/copy`, so the end of the path is compared; three files make three requests,
        // and Dropbox's upload endpoint must stay unused.
        if (route.server_side) {
            std::size_t server = 0;
            for (const auto& r : fake.log())
                if (r["path"].get<std::string>().ends_with(route.server_side)) ++server;
            EXPECT_EQ(server, 3u);
            EXPECT_TRUE(fake.requests_to("/2/files/upload").empty());
        }
        // Request counts are meant per route. Without the reset the uploads of an earlier route
        // would still be in the log when a later one is expected to have made none. The tokens are
        // announced again before the next pass.
        fake.control("/_fake/reset", Json::object());
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
    }
}

TEST_F(CloudFileRoutes, ConflictsAreAskedThenReplacedKeptOrSkipped) {
    for (CloudProvider provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(kind_name(provider));
        cloud_tree();
        auto a = local_file(fmt::format("{}/a.txt", kind_name(provider)));
        auto b = local_file(fmt::format("{}/b.bin", kind_name(provider)));
        auto c = local_file(fmt::format("{}/c.txt", kind_name(provider)));
        Json destination = cloud_destination(provider, "/In");
        std::string before_b = entry_at("/In/b.bin")["sha256"];
        // The first call carries no answers and must only ask: the three names are taken in `/In`,
        // and b.bin keeps its hash on the drive.
        auto asked = call("copy_files_to", Json{{"fileIds", {a, b, c}}, {"destination", destination}});
        ASSERT_EQ(asked["type"], "conflicts") << asked.dump();
        EXPECT_EQ(asked["conflicts"].size(), 3u);
        EXPECT_EQ(entry_at("/In/b.bin")["sha256"], before_b);

        // Answers are keyed by the path of the source file, here its full path on disk, and not by
        // its id or destination.
        Json answers{{path(fmt::format("{}/a.txt", kind_name(provider))), "replace"},
                     {path(fmt::format("{}/b.bin", kind_name(provider))), "keep_both"},
                     {path(fmt::format("{}/c.txt", kind_name(provider))), "skip"}};
        auto done = call("copy_files_to",
                         Json{{"fileIds", {a, b, c}}, {"destination", destination}, {"conflictResolutions", answers}});
        ASSERT_EQ(done["type"], "success") << done.dump();
        EXPECT_EQ(done["filesProcessed"], 2);
        EXPECT_EQ(entry_at("/In/a.txt")["sha256"], sha256_of(bytes_for(fmt::format("{}/a.txt", kind_name(provider)))));
        EXPECT_EQ(entry_at("/In/b.bin")["sha256"], before_b);
        EXPECT_EQ(entry_at("/In/b (2).bin")["sha256"],
                  sha256_of(bytes_for(fmt::format("{}/b.bin", kind_name(provider)))));
        // The 14 bytes of the old body tell it from the local file, which has more than 2000.
        EXPECT_EQ(entry_at("/In/c.txt")["size"], std::string("/In/c.txt body").size());
    }
}

// A drive file meeting a folder of its name on disk: replace never removes
// the folder and fails, keep both places the file beside it.
TEST_F(CloudFileRoutes, ADriveFileMeetingAFolderOfItsNameIsReplacedNeverAndKeptBeside) {
    cloud_tree();
    std::string out = path("clash");
    fs::create_directories(out + "/a.txt");
    // A file inside makes the loss of the folder visible; an empty folder could be removed and
    // made again unnoticed.
    write_file(out + "/a.txt/inside", "kept");
    auto id = cloud_id(CloudProvider::Dropbox, "/In/a.txt");
    Json args{{"fileIds", {id}}, {"destination", local_destination(out)}};
    auto asked = call("copy_files_to", args);
    ASSERT_EQ(asked["type"], "conflicts") << asked.dump();
    EXPECT_EQ(asked["conflicts"][0]["destinationPath"], out + "/a.txt");

    // For a drive file the key is its path on the drive. `args` is used again, so the second and
    // third call differ from the first only in this field.
    args["conflictResolutions"] = {{"/In/a.txt", "replace"}};
    auto replaced = call("copy_files_to", args);
    EXPECT_EQ(replaced["type"], "error") << replaced.dump();
    EXPECT_TRUE(replaced["message"].get<std::string>().starts_with("Failed to replace file: ")) << replaced.dump();
    EXPECT_EQ(read_all(out + "/a.txt/inside"), "kept");

    args["conflictResolutions"] = {{"/In/a.txt", "keep_both"}};
    auto kept = call("copy_files_to", args);
    ASSERT_EQ(kept["type"], "success") << kept.dump();
    EXPECT_EQ(kept["filesProcessed"], 1);
    EXPECT_EQ(read_all(out + "/a (2).txt"), "/In/a.txt body");
    EXPECT_EQ(read_all(out + "/a.txt/inside"), "kept");
    EXPECT_TRUE(id_at(out + "/a (2).txt"));
}

// A clash on a drive is named as the folder route names it.
TEST_F(CloudFileRoutes, AClashOnADriveNamesItsCloudPath) {
    cloud_tree();
    auto a = local_file("named/a.txt");
    auto asked = call("copy_files_to",
                      Json{{"fileIds", {a}}, {"destination", cloud_destination(CloudProvider::Dropbox, "/In")}});
    ASSERT_EQ(asked["type"], "conflicts") << asked.dump();
    EXPECT_EQ(asked["conflicts"][0]["destinationPath"], "cloud:/In/a.txt");
}

TEST_F(CloudFileRoutes, MovesRemoveTheOriginalOnlyAfterTheCopyArrived) {
    cloud_tree();
    std::string rel = "m/a.txt";
    auto id = local_file(rel);
    Json destination = cloud_destination(CloudProvider::OneDrive, "/Out");
    // Leaving the local disk needs the user's word, judged for every file.
    auto stay = cloud_id(CloudProvider::OneDrive, "/In/b.bin");
    auto refused = call("move_files_to", Json{{"fileIds", {stay, id}}, {"destination", destination}});
    EXPECT_EQ(refused["message"], "Cross-source move requires confirmation");
    EXPECT_TRUE(fs::exists(path(rel)));

    // The upload fails: the local file and its row stay.
    fake.control("/_fake/script",
                 Json::array({{{"method", "PUT"},
                               {"path", "/v1.0/me/drive/items/" + entry_at("/Out")["id"].get<std::string>() +
                                            ":/a.txt:/content"},
                               {"status", 503},
                               {"body", "busy"}}}));
    // The scripted 503 is tied to the upload address, made of the folder's id and the file name.
    // The same request is sent again below and must succeed, so a failed try may leave nothing
    // behind that blocks the next one.
    auto failed =
        call("move_files_to", Json{{"fileIds", {id}}, {"destination", destination}, {"crossSourceConfirmed", true}});
    EXPECT_EQ(failed["type"], "error") << failed.dump();
    EXPECT_TRUE(fs::exists(path(rel)));
    EXPECT_TRUE(id_at(path(rel)));

    auto moved =
        call("move_files_to", Json{{"fileIds", {id}}, {"destination", destination}, {"crossSourceConfirmed", true}});
    ASSERT_EQ(moved["type"], "success") << moved.dump();
    EXPECT_FALSE(fs::exists(path(rel)));
    EXPECT_FALSE(id_at(path(rel)));
    EXPECT_EQ(entry_at("/Out/a.txt")["sha256"], sha256_of(bytes_for(rel)));
    expect_catalogue_matches_disk();

    // Within one drive the provider moves it; the row keeps its id.
    auto cloud_file = cloud_id(CloudProvider::Dropbox, "/In/c.txt");
    // Source and destination are one account, so no `crossSourceConfirmed` is needed, and the
    // request log shows that the provider's own move call was used.
    auto within = call("move_files_to", Json{{"fileIds", {cloud_file}},
                                             {"destination", cloud_destination(CloudProvider::Dropbox, "/Out")}});
    ASSERT_EQ(within["type"], "success") << within.dump();
    EXPECT_EQ(cloud_id(CloudProvider::Dropbox, "/Out/c.txt"), cloud_file);
    EXPECT_FALSE(fake.requests_to("/2/files/move_v2").empty());

    // Down to the disk: the drive's copy goes once the local file is whole.
    auto down = cloud_id(CloudProvider::Dropbox, "/In/a.txt");
    auto landed =
        call("move_files_to",
             Json{{"fileIds", {down}}, {"destination", local_destination(root)}, {"crossSourceConfirmed", true}});
    ASSERT_EQ(landed["type"], "success") << landed.dump();
    EXPECT_EQ(read_all(path("a.txt")), "/In/a.txt body");
    EXPECT_EQ(cloud_id(CloudProvider::Dropbox, "/In/a.txt"), 0);
}

// Keeps one item for each event, in order and with repeats, so a test can check how often a drive
// was announced as well as which one.
std::vector<std::string> account_events(HookedEmitter& emitter) {
    std::vector<std::string> accounts;
    for (const auto& e : emitter.recorded.events())
        if (e.name == "cloud-files-changed") accounts.push_back(e.payload["account_id"]);
    return accounts;
}

// A failed deletion ends its drive's list; what went before is gone and
// leaves the catalogue, what came after stays.
TEST_F(CloudFileRoutes, DeletionsRemoveOnlyWhatIsGone) {
    cloud_tree();
    auto ids = cloud_ids(CloudProvider::Dropbox, {"/In/a.txt", "/In/b.bin", "/In/c.txt"});
    // Removes b.bin on the drive without telling the catalogue: its row still gives an id, and the
    // deletion fails only at the provider. It stands in the middle, so the list has a file before
    // the failure and one after it.
    fake.control("/_fake/change", Json{{"delete", {"/In/b.bin"}}});
    auto answer = call("delete_files", Json{{"fileIds", ids}});
    ASSERT_EQ(answer["type"], "partial_success") << answer.dump();
    // a.txt is the one processed. b.bin failed and c.txt was not tried, which makes two entries
    // under `failed`, in the order of the request.
    EXPECT_EQ(answer["filesProcessed"], 1);
    ASSERT_EQ(answer["failed"].size(), 2u);
    EXPECT_EQ(answer["failed"][0]["path"], "/In/b.bin");
    EXPECT_TRUE(answer["failed"][0]["error"].get<std::string>().starts_with("Failed to delete cloud file: "));
    EXPECT_TRUE(entry_at("/In/a.txt").is_null());
    EXPECT_FALSE(entry_at("/In/c.txt").is_null());
    EXPECT_EQ(cloud_id(CloudProvider::Dropbox, "/In/a.txt"), 0);
    EXPECT_NE(cloud_id(CloudProvider::Dropbox, "/In/c.txt"), 0);
    // One event for the drive, however many files the request named. This has to be read before
    // the next deletion, which may add one for the other account.
    EXPECT_EQ(account_events(*emitter), std::vector<std::string>{dropbox});

    auto one = call("delete_files", Json{{"fileIds", {cloud_id(CloudProvider::OneDrive, "/In/c.txt")}}});
    EXPECT_EQ(one["type"], "success") << one.dump();
    EXPECT_TRUE(entry_at("/In/c.txt").is_null());
}

// A rename checks the name on every kind of location, and the renamed
// items stay reachable: a later delete hits the item under its new name.
TEST_F(CloudFileRoutes, RenamesCheckTheNameAndKeepTheCatalogueInStep) {
    for (CloudProvider provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(kind_name(provider));
        cloud_tree();
        auto id = cloud_id(provider, "/In/a.txt");
        // The slash would turn the name into a path and lead out of the folder; the file must
        // still be under its old name after the refusal.
        auto slash = call("rename_file", Json{{"fileId", id}, {"newName", "../a.txt"}});
        EXPECT_EQ(slash["type"], "error");
        EXPECT_FALSE(entry_at("/In/a.txt").is_null());
        auto renamed = call("rename_file", Json{{"fileId", id}, {"newName", "z.txt"}});
        ASSERT_EQ(renamed["type"], "success") << renamed.dump();
        EXPECT_EQ(renamed["newPath"], "/In/z.txt");
        EXPECT_FALSE(entry_at("/In/z.txt").is_null());
        EXPECT_EQ(cloud_id(provider, "/In/z.txt"), id);

        // Dropbox is given the folder's path as its reference, OneDrive the item's id.
        std::string folder_ref =
            provider == CloudProvider::Dropbox ? "/In/Sub" : entry_at("/In/Sub")["id"].get<std::string>();
        auto folder = call("rename_folder", Json{{"sourceId", source_of(provider)},
                                                 {"folderPath", "/In/Sub"},
                                                 {"newName", "Deeper"},
                                                 {"cloudFolderId", folder_ref}});
        ASSERT_EQ(folder["type"], "success") << folder.dump();
        // The folder's rename has to reach the rows below it: d.txt is looked up under the new
        // folder and then deleted through that row, which works only if the row still leads to the
        // item on the drive.
        auto moved = cloud_id(provider, "/In/Deeper/d.txt");
        ASSERT_NE(moved, 0);
        auto deleted = call("delete_files", Json{{"fileIds", {moved}}});
        EXPECT_EQ(deleted["type"], "success") << deleted.dump();
        EXPECT_TRUE(entry_at("/In/Deeper/d.txt").is_null());
        auto bad = call("rename_folder", Json{{"sourceId", source_of(provider)},
                                              {"folderPath", "/In/Deeper"},
                                              {"newName", "a/b"},
                                              {"cloudFolderId", folder_ref}});
        EXPECT_EQ(bad["type"], "error");
    }
}

// Requests that name drive items the way local ones are named still reach
// the drive: the folder command "copy_files", a folder rename without a
// provider reference, a folder copy the page did not mark as a cloud one.
TEST_F(CloudFileRoutes, RequestsWithoutCloudMarksStillReachTheDrive) {
    int n = 0;
    for (CloudProvider provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(kind_name(provider));
        cloud_tree();
        std::string dir = path(fmt::format("plain{}", n++));
        fs::create_directories(dir);
        auto copied =
            call("copy_files", Json{{"fileIds", {cloud_id(provider, "/In/a.txt")}}, {"destinationPath", dir}});
        ASSERT_EQ(copied["type"], "success") << copied.dump();
        EXPECT_EQ(read_all(dir + "/a.txt"), "/In/a.txt body");

        std::string ref = provider == CloudProvider::Dropbox ? "/In" : entry_at("/In")["id"].get<std::string>();
        // `isCloud` says false although `sourceId` belongs to a drive, so the command has to go by
        // the source and not by the flag.
        auto folder = call("copy_folder_to", Json{{"sourceId", source_of(provider)},
                                                  {"folderPath", "/In"},
                                                  {"isCloud", false},
                                                  {"cloudFolderId", ref},
                                                  {"destination", local_destination(dir)}});
        ASSERT_EQ(folder["type"], "success") << folder.dump();
        EXPECT_EQ(read_all(dir + "/In/Sub/d.txt"), "/In/Sub/d.txt body");

        // No `cloudFolderId` here: the folder has to be found from its path alone.
        auto renamed = call("rename_folder",
                            Json{{"sourceId", source_of(provider)}, {"folderPath", "/In/Sub"}, {"newName", "Plain"}});
        ASSERT_EQ(renamed["type"], "success") << renamed.dump();
        EXPECT_FALSE(entry_at("/In/Plain/d.txt").is_null());
        EXPECT_TRUE(entry_at("/In/Sub").is_null());
        EXPECT_NE(cloud_id(provider, "/In/Plain/d.txt"), 0);
        fake.control("/_fake/reset", Json::object());
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
    }
}

TEST_F(CloudFileRoutes, CloudFoldersAreCreatedAndDeletedWithTheirRows) {
    for (CloudProvider provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(kind_name(provider));
        cloud_tree();
        fake.control(
            "/_fake/change",
            Json{{"upsert", {{{"path", "/In 2"}, {"folder", true}}, {{"path", "/In 2/keep.txt"}, {"content", "k"}}}}});
        std::string parent = provider == CloudProvider::Dropbox ? "/Out" : entry_at("/Out")["id"].get<std::string>();
        Json args{{"sourceId", source_of(provider)},
                  {"parentFolderId", parent},
                  {"parentPath", "/Out"},
                  {"folderName", "New"}};
        auto made = call("create_cloud_folder", args);
        ASSERT_EQ(made["type"], "success") << made.dump();
        EXPECT_EQ(made["path"], "/Out/New");
        EXPECT_EQ(made["folderId"], entry_at("/Out/New")["id"]);
        EXPECT_EQ(call("create_cloud_folder", args)["type"], "already_exists");

        auto keep = add_file(fmt::format("keep-{}", kind_name(provider)), "x"); // a row the deletion must not touch
        std::string in_ref = provider == CloudProvider::Dropbox ? "/In" : entry_at("/In")["id"].get<std::string>();
        // The second folder is not on the drive. Its failure is reported for that folder alone and
        // must not keep `/In` and its rows, nested ones included, from being removed.
        Json folders = Json::array(
            {{{"folderId", in_ref}, {"folderPath", "/In"}},
             {{"folderId", provider == CloudProvider::Dropbox ? "/Gone" : "id:gone"}, {"folderPath", "/Gone"}}});
        auto gone = call("delete_cloud_folders", Json{{"sourceId", source_of(provider)}, {"folders", folders}});
        EXPECT_EQ(gone["type"], "partial_success") << gone.dump();
        EXPECT_EQ(gone["failed"][0]["error"], "Folder not found");
        EXPECT_TRUE(entry_at("/In/a.txt").is_null());
        EXPECT_EQ(cloud_id(provider, "/In/a.txt"), 0);
        EXPECT_EQ(cloud_id(provider, "/In/Sub/d.txt"), 0);
        EXPECT_TRUE(id_at(path(fmt::format("keep-{}", kind_name(provider)))));
        (void)keep;
        // `source_id` is the local source. The refusal comes as the command's error, not as an
        // answer with a type, so `call_raw` is needed to read it.
        auto missing =
            call_raw("delete_cloud_folder", Json{{"sourceId", source_id}, {"folderId", "/x"}, {"folderPath", "/x"}});
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "Cloud source not found");
    }
}

// A local tree of three files and a sub-folder holding one more.
void local_tree(const std::string& root_dir) {
    // Writes straight to disk and makes no rows, so the folder commands have to find these files
    // by reading the folder. The bytes follow from the path below `root_dir`: `Sub/d.txt` has 9
    // characters and gives 2873 bytes wherever the tree stands.
    fs::create_directories(root_dir + "/Sub");
    for (const char* name : {"a.txt", "b.bin", "c.txt", "Sub/d.txt"})
        std::ofstream(root_dir + "/" + name, std::ios::binary) << bytes_for(name);
}

TEST_F(CloudFileRoutes, FolderCopiesOnEveryRouteKeepEveryFile) {
    struct Route {
        std::optional<CloudProvider> from, to;
    };
    const Route routes[] = {
        {std::nullopt, CloudProvider::Dropbox},           {std::nullopt, CloudProvider::OneDrive},
        {CloudProvider::Dropbox, std::nullopt},           {CloudProvider::OneDrive, std::nullopt},
        {CloudProvider::Dropbox, CloudProvider::Dropbox}, {CloudProvider::Dropbox, CloudProvider::OneDrive}};
    int n = 0;
    for (const Route& route : routes) {
        SCOPED_TRACE(fmt::format("{} -> {}", kind_name(route.from), kind_name(route.to)));
        cloud_tree();
        std::string dir = path(fmt::format("tree{}", n++));
        Json args;
        std::map<std::string, std::string> expected;
        if (!route.from) {
            local_tree(dir + "/In");
            args = Json{{"sourceId", source_id}, {"folderPath", dir + "/In"}, {"isCloud", false}};
            for (const char* name : {"a.txt", "b.bin", "c.txt", "Sub/d.txt"})
                expected[name] = sha256_of(bytes_for(name));
        } else {
            std::string ref = *route.from == CloudProvider::Dropbox ? "/In" : entry_at("/In")["id"].get<std::string>();
            args = Json{
                {"sourceId", source_of(*route.from)}, {"folderPath", "/In"}, {"isCloud", true}, {"cloudFolderId", ref}};
            for (const char* name : {"a.txt", "b.bin", "c.txt", "Sub/d.txt"})
                expected[name] = entry_at(std::string("/In/") + name)["sha256"];
        }
        fs::create_directories(dir + "/into");
        args["destination"] = route.to ? cloud_destination(*route.to, "/Out") : local_destination(dir + "/into");
        auto answer = call("copy_folder_to", args);
        ASSERT_EQ(answer["type"], "success") << answer.dump();
        // The folder itself arrives, not just its content: `/In/Sub/d.txt` copied to `/Out`
        // becomes `/Out/In/Sub/d.txt`.
        for (const auto& [name, sha] : expected) {
            if (route.to) {
                EXPECT_EQ(entry_at("/Out/In/" + name)["sha256"], sha) << name;
            } else {
                EXPECT_EQ(sha256_of(read_all(dir + "/into/In/" + name)), sha) << name;
            }
        }
        if (!route.to) {
            EXPECT_TRUE(id_at(dir + "/into/In/Sub/d.txt"));
        }
        fake.control("/_fake/reset", Json::object());
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
    }
}

// Names a drive refuses are never uploaded: a move leaves them, and their
// folder, on disk and says so.
// A link whose target is gone is named, and the rest of the folder goes up.
TEST_F(CloudFileRoutes, ADanglingLinkInAFolderCopiedToADriveIsNamed) {
    for (CloudProvider provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(kind_name(provider));
        cloud_tree();
        std::string rel = fmt::format("linked-{}", kind_name(provider));
        local_file(rel + "/kept.txt");
        local_file(rel + "/inner/deep.txt");
        // The target is read from the link's own folder, so it means `gone` beside `inner`, which
        // does not exist. The link sits next to deep.txt to show that a bad entry costs neither
        // its folder nor its neighbours.
        fs::create_symlink("../gone", path(rel + "/inner/dangling"));
        auto answer = call("copy_folder_to", Json{{"sourceId", source_id},
                                                  {"folderPath", path(rel)},
                                                  {"destination", cloud_destination(provider, "/Out")},
                                                  {"isCloud", false}});
        ASSERT_EQ(answer["type"], "partial_success") << answer.dump();
        ASSERT_EQ(answer["failed"].size(), 1u);
        EXPECT_EQ(answer["failed"][0]["error"], path(rel + "/inner/dangling") + ": a link whose target is missing");
        EXPECT_EQ(entry_at("/Out/" + rel + "/kept.txt")["sha256"], sha256_of(bytes_for(rel + "/kept.txt")));
        EXPECT_EQ(entry_at("/Out/" + rel + "/inner/deep.txt")["sha256"], sha256_of(bytes_for(rel + "/inner/deep.txt")));
        fake.control("/_fake/reset", Json::object());
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
    }
}

TEST_F(CloudFileRoutes, AFolderMoveRemovesOnlyWhatArrived) {
    cloud_tree();
    std::string dir = path("moving/Trip");
    local_tree(dir);
    // A name the drive refuses. It lies in the subfolder, so both `Sub` and `Trip` have to stay on
    // disk although their other files are gone.
    std::ofstream(dir + "/Sub/.DS_Store") << "finder";
    auto answer = call("move_folder_to", Json{{"sourceId", source_id},
                                              {"folderPath", dir},
                                              {"isCloud", false},
                                              {"destination", cloud_destination(CloudProvider::OneDrive, "/Out")}});
    ASSERT_EQ(answer["type"], "partial_success") << answer.dump();
    // Four files and the two folders `Trip` and `Sub` make six; the refused file is not counted.
    EXPECT_EQ(answer["filesProcessed"], 6);
    EXPECT_EQ(entry_at("/Out/Trip/Sub/d.txt")["sha256"], sha256_of(bytes_for("Sub/d.txt")));
    EXPECT_TRUE(fs::exists(dir + "/Sub/.DS_Store"));
    EXPECT_FALSE(fs::exists(dir + "/a.txt"));
    EXPECT_FALSE(fs::exists(dir + "/Sub/d.txt"));
    EXPECT_FALSE(id_at(dir + "/a.txt"));

    // Down from the drive: the drive's folder goes once everything arrived.
    auto down = call("move_folder_to", Json{{"sourceId", dropbox_source},
                                            {"folderPath", "/In"},
                                            {"isCloud", true},
                                            {"cloudFolderId", "/In"},
                                            {"destination", local_destination(root)}});
    ASSERT_EQ(down["type"], "success") << down.dump();
    EXPECT_EQ(read_all(path("In/Sub/d.txt")), "/In/Sub/d.txt body");
    EXPECT_TRUE(entry_at("/In").is_null());
    EXPECT_EQ(cloud_id(CloudProvider::Dropbox, "/In/a.txt"), 0);
}

// Dropped items never replace what the folder holds: a taken name fails
// that item alone.
TEST_F(CloudFileRoutes, DroppedFilesAndFoldersAreUploadedBesideWhatIsThere) {
    for (CloudProvider provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(kind_name(provider));
        cloud_tree();
        std::string outside = disk.path().string() + "/outside-" + kind_name(provider);
        local_tree(outside + "/Album");
        std::ofstream(outside + "/a.txt") << "taken already";
        std::ofstream(outside + "/new.bin", std::ios::binary) << bytes_for("new.bin");
        Json args{{"sourcePaths", {outside + "/Album", outside + "/a.txt", outside + "/new.bin", outside + "/missing"}},
                  {"provider", models::source::to_str(provider)},
                  {"accountId", account_of(provider)},
                  {"folderId", entry_at("/In")["id"]},
                  {"folderPath", "/In"}};
        auto answer = call("upload_external_files", args);
        ASSERT_EQ(answer["type"], "partial_success") << answer.dump();
        // Album counts six, four files and two folders, and new.bin makes seven. The failures come
        // in the order of the request, so the missing path is the second.
        EXPECT_EQ(answer["filesProcessed"], 7);
        ASSERT_EQ(answer["failed"].size(), 2u);
        EXPECT_EQ(answer["failed"][1]["error"], "File not found");
        EXPECT_EQ(entry_at("/In/a.txt")["size"], std::string("/In/a.txt body").size());
        EXPECT_EQ(entry_at("/In/new.bin")["sha256"], sha256_of(bytes_for("new.bin")));
        EXPECT_EQ(entry_at("/In/Album/Sub/d.txt")["sha256"], sha256_of(bytes_for("Sub/d.txt")));
    }
    // The emitter keeps its events over both passes: one for each provider, although seven items
    // went up each time.
    EXPECT_EQ(account_events(*emitter).size(), 2u);
}

TEST_F(CloudFileRoutes, BatchRenamesOfCloudFilesAreUndone) {
    cloud_tree();
    auto a = cloud_id(CloudProvider::Dropbox, "/In/a.txt");
    auto c = cloud_id(CloudProvider::OneDrive, "/In/c.txt");
    auto local = add_file("batch/x.txt", "x");
    // One batch spans two drives and the local disk, and a single `undoId` has to bring back all
    // three.
    auto answer = call("batch_rename", Json{{"renames", Json::array({{{"fileId", a}, {"newName", "a1.txt"}},
                                                                     {{"fileId", c}, {"newName", "c1.txt"}},
                                                                     {{"fileId", local}, {"newName", "y.txt"}}})}});
    ASSERT_EQ(answer["type"], "success") << answer.dump();
    EXPECT_FALSE(entry_at("/In/a1.txt").is_null());
    EXPECT_FALSE(entry_at("/In/c1.txt").is_null());
    EXPECT_TRUE(fs::exists(path("batch/y.txt")));
    EXPECT_EQ(cloud_id(CloudProvider::Dropbox, "/In/a1.txt"), a);

    // A refused batch in between must leave the first one's record as it is, for the undo below
    // still uses it.
    auto bad = call("batch_rename", Json{{"renames", Json::array({{{"fileId", a}, {"newName", "x/y"}}})}});
    EXPECT_EQ(bad["type"], "error");
    EXPECT_FALSE(entry_at("/In/a1.txt").is_null());

    auto undone = call("undo_batch_rename", Json{{"undoId", answer["undoId"]}});
    ASSERT_EQ(undone["type"], "success") << undone.dump();
    EXPECT_FALSE(entry_at("/In/a.txt").is_null());
    EXPECT_FALSE(entry_at("/In/c.txt").is_null());
    EXPECT_TRUE(fs::exists(path("batch/x.txt")));
    EXPECT_EQ(cloud_id(CloudProvider::OneDrive, "/In/c.txt"), c);
}

// "cancel_operation" stops a download in flight: the slow answer never
// lands on disk, and the files not reached are reported cancelled.
TEST_F(CloudFileRoutes, ACancelStopsATransferInFlight) {
    cloud_tree();
    auto ids = cloud_ids(CloudProvider::Dropbox, {"/In/a.txt", "/In/c.txt"});
    // `pass` lets the true answer through and `delay` holds it back for longer than the canceller
    // waits, so the cancel falls into the running download.
    fake.control("/_fake/script", Json::array({{{"path", "/2/files/download"}, {"pass", true}, {"delay", 4}}}));
    fs::create_directories(path("landing"));
    // The cancel comes while the first download is held back by the drive.
    std::thread canceller;
    emitter->hook = [this, &canceller](std::string_view name, const nlohmann::ordered_json& payload) {
        // Only the first progress event may start the thread: assigning to a `std::thread` that is
        // still joinable ends the program. Later events find it joinable and return.
        if (name != "file-operation-progress" || payload["status"] != "in_progress" || canceller.joinable()) return;
        // The cancel runs on a thread of its own so that the hook returns and the transfer goes
        // on. The id is copied into the thread, since `payload` is a reference that need not
        // outlive the hook.
        canceller = std::thread([this, id = payload["operationId"]] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            (void)invoke_and_wait(registry, "cancel_operation", {{"operationId", id}});
        });
    };
    auto answer = call("copy_files_to", Json{{"fileIds", ids}, {"destination", local_destination(path("landing"))}});
    // The thread has to end before `canceller` leaves scope, and the hook refers to that variable,
    // so it is taken away as well. Without a progress event there is no thread and `join` throws,
    // which fails the test.
    canceller.join();
    emitter->hook = nullptr;
    EXPECT_EQ(answer["filesProcessed"], 0) << answer.dump();
    ASSERT_EQ(answer["failed"].size(), 2u) << answer.dump();
    // The first file was cut off while downloading, and its message only has to mention the
    // cancel; the second was not begun and has the fixed text.
    EXPECT_NE(answer["failed"][0]["error"].get<std::string>().find("cancelled"), std::string::npos) << answer.dump();
    EXPECT_EQ(answer["failed"][1]["error"], "Operation cancelled");
    EXPECT_EQ(progress_statuses().back(), "cancelled");
    // Past the held-back answer: nothing arrived late either.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    // The wait of 5 is longer than the delay of 4 given to the fake, so a download left running
    // would have written its file by now.
    EXPECT_TRUE(disk_files(path("landing")).empty());
}

} // namespace
} // namespace quillmoor::testing
