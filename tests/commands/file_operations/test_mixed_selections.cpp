// Deletions and batch renames over selections that mix local files, files
// on shares (Apache with mod_dav, moto) and files of a cloud drive (the
// loopback fake): every file is handled where it lies, in one operation.

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/sync/change_batch.hpp"
#include "commands/file_operations/share_rig.hpp"
#include "persistence/sources/write.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using qmt::Kind;
using Json = support::json::Json;

namespace {

// Where a file of a selection lies: a place of the share rig, or the drive.
struct Pick {
    std::optional<Kind> place; // none: the cloud drive
    std::string relative;      // below the place's root; on the drive below /In
};

// Labels a pick in failure messages by place and path, so "drive:a.txt" can be told from the same
// file on a share.
std::string name_of(const Pick& pick) {
    return (pick.place ? qmt::kind_name(*pick.place) : "drive") + std::string(":") + pick.relative;
}

// The share rig beside a Dropbox account on the fake whose /In holds the
// sample tree, catalogued like a synchronised drive.
class MixedRig {
public:
    // Built in a fixed order: the credential and the source row come first, then the drive is
    // filled, and only then can its entries be read back and catalogued under the new source id.
    MixedRig() : rig({"tree"}) {
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
        EXPECT_TRUE(cloud::credentials::store_tokens(account, "at-ok", "rt-ok", std::time(nullptr) + 3600));
        box = persistence::sources::insert_cloud_source(rig.f.cat.db(), "Box", models::source::CloudProvider::Dropbox,
                                                        account, std::nullopt)
                  ->id;
        // The folder /In/sub is listed before the files because the sample tree holds a file below
        // it, sub/c.txt.
        Json entries = Json::array({{{"path", "/In"}, {"folder", true}}, {{"path", "/In/sub"}, {"folder", true}}});
        for (const auto& [relative, content] : qmt::sample_tree())
            entries.push_back({{"path", "/In/" + relative}, {"content", content}});
        fake.control("/_fake/drive", Json{{"entries", entries}});
        std::vector<models::change_item::ChangeItem> changes;
        // The entries are read back from the fake rather than taken from the sample tree, since
        // the ids and sizes of the catalogue rows must be the ones the drive itself reports.
        // Folders get no row.
        for (const auto& e : fake.entries()) {
            if (e["folder"]) continue;
            std::string path = e["path"];
            changes.push_back({e["id"], path.substr(path.rfind('/') + 1), path, std::nullopt,
                               e["size"].get<std::int64_t>(), 0, false, false});
        }
        cloud::sync::SyncCounters counters;
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed batch
        // is reported here and the tests stop later, when a row id turns out to be 0.
        EXPECT_TRUE(cloud::sync::apply_change_batch(rig.f.cat.db(), *rig.f.sink, box, changes, nullptr, counters));
    }
    ~MixedRig() { cloud::credentials::delete_credential(account); }

    // A failed command still yields an object with a "type" that matches none of the expected
    // ones, so callers can go on reading fields and their own checks fail with the message at
    // hand.
    Json call(const char* command, const Json& args) {
        auto out = rig.f.invoke(command, args);
        EXPECT_TRUE(out) << command << ": " << out.error();
        return out ? Json(*out) : Json{{"type", "command failed"}, {"message", out.error()}};
    }

    // Returns 0 when the drive file has no row: MAX over no rows is NULL, which COALESCE turns
    // into 0. The tests rely on 0 meaning "not catalogued".
    std::int64_t drive_row(const std::string& relative) {
        return rig.f.count(fmt::format(
            "SELECT COALESCE(MAX(id), 0) FROM files WHERE source_id = {} AND path = '/In/{}'", box, relative));
    }
    // Asks the drive and not the catalogue, so a file and its row can be checked independently of
    // each other.
    bool on_drive(const std::string& relative) {
        for (const auto& e : fake.entries())
            if (e["path"] == "/In/" + relative) return true;
        return false;
    }

    std::int64_t row_of(const Pick& pick) {
        return pick.place ? rig.row_id(*pick.place, pick.relative) : drive_row(pick.relative);
    }
    bool exists(const Pick& pick) {
        return pick.place ? rig.exists(*pick.place, pick.relative) : on_drive(pick.relative);
    }

    // The progress events of the deletions, one list per operation id.
    std::map<std::string, std::vector<Json>> progress_by_operation() {
        // Each list keeps the order in which the sink holds the events, so back() is the last
        // progress event of its operation.
        std::map<std::string, std::vector<Json>> out;
        for (const auto& event : rig.f.sink->events())
            if (event.name == "file-operation-progress") out[event.payload["operationId"]].push_back(event.payload);
        return out;
    }

    qmt::ShareRig rig;
    qmt::CloudFake fake;
    // The process id keeps test processes running side by side from sharing, or deleting, each
    // other's stored credential.
    const std::string account = "dbid:mixed-" + std::to_string(getpid());
    std::int64_t box = 0;
};

// Puts the prefix on the file name and leaves the folders alone: "tree/sub/c.txt" becomes
// "tree/sub/renamed-c.txt". Without a slash rfind gives npos, and npos + 1 wraps to 0, so "a.txt"
// becomes "renamed-a.txt".
std::string with_prefix(const std::string& relative, const std::string& prefix) {
    auto slash = relative.rfind('/');
    return relative.substr(0, slash + 1) + prefix + relative.substr(slash + 1);
}

TEST(MixedSelections, DeletionsReachEveryKindInOneOperation) {
    // One rig serves all the cases and deleted files do not come back, so no file may be picked by
    // two cases.
    MixedRig m;
    struct Case {
        const char* label;
        std::vector<Pick> picks;
        bool drive_refuses; // the drive answers every deletion with a conflict
        const char* type;
        int processed;
    };
    const Case cases[] = {
        {"local, share and drive",
         {{Kind::Local, "tree/a.txt"}, {Kind::WebDav, "tree/a.txt"}, {std::nullopt, "a.txt"}},
         false,
         "success",
         3},
        {"drive then bucket",
         {{std::nullopt, "b.txt"}, {Kind::S3, "tree/a.txt"}, {Kind::Local, "tree/b.txt"}},
         false,
         "success",
         3},
        {"drive refusing beside a share",
         {{Kind::WebDav, "tree/b.txt"}, {std::nullopt, "sub/c.txt"}},
         true,
         "partial_success",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::int64_t> ids;
        for (const auto& pick : c.picks) ids.push_back(m.row_of(pick));
        // A pick without a row would send id 0 and blur the result, so the case stops before
        // anything is deleted.
        ASSERT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
        // The loop never withdraws this scripted answer. The refusing case is the last one, so no
        // later case can run into it.
        if (c.drive_refuses)
            m.fake.script(
                "POST", "/2/files/delete_v2", 409,
                Json{
                    {"json", {{"error_summary", "path_write/disallowed_name/"}, {"error", {{".tag", "path_write"}}}}}});
        // Drops the events of earlier cases; otherwise the check for a single operation below
        // would fail from the second case on.
        m.rig.f.sink->clear();
        auto answer = m.call("delete_files", {{"fileIds", ids}});
        EXPECT_EQ(answer["type"], c.type) << answer.dump();
        EXPECT_EQ(answer["filesProcessed"], c.processed) << answer.dump();
        for (const auto& pick : c.picks) {
            // Only the drive's pick survives, and only when the drive refuses. File and row must
            // agree: both stay or both go.
            bool kept = c.drive_refuses && !pick.place;
            EXPECT_EQ(m.exists(pick), kept) << name_of(pick);
            EXPECT_EQ(m.row_of(pick) != 0, kept) << name_of(pick);
        }
        if (c.drive_refuses) {
            ASSERT_EQ(answer["failed"].size(), 1u) << answer.dump();
            EXPECT_EQ(answer["failed"][0]["path"], "/In/sub/c.txt");
            EXPECT_NE(answer["failed"][0]["error"].get<std::string>().find("Failed to delete cloud file"),
                      std::string::npos)
                << answer.dump();
        }
        // One operation over the whole selection, closed once.
        auto operations = m.progress_by_operation();
        // Has to be an ASSERT, because the first element of the map is used right after.
        ASSERT_EQ(operations.size(), 1u);
        const auto& events = operations.begin()->second;
        for (const auto& event : events) EXPECT_EQ(event["total"], c.picks.size()) << event.dump();
        EXPECT_EQ(events.back()["status"], "completed");
        // "current" ends at the files really deleted, not at the total: the refusing case closes
        // as "completed" with 1 while its total is 2.
        EXPECT_EQ(events.back()["current"], c.processed);
    }
}

// Every case renames, checks, undoes and checks again, so the sample trees must be whole once more
// after the last case.
TEST(MixedSelections, BatchRenamesOfEveryKindAreRecordedAndUndone) {
    MixedRig m;
    struct Case {
        const char* label;
        std::vector<Pick> picks;
    };
    const Case cases[] = {
        {"local, share and drive",
         {{Kind::Local, "tree/a.txt"}, {Kind::WebDav, "tree/a.txt"}, {std::nullopt, "a.txt"}}},
        {"shares only", {{Kind::WebDav, "tree/b.txt"}, {Kind::S3, "tree/b.txt"}}},
        {"bucket, drive and disk",
         {{Kind::S3, "tree/sub/c.txt"}, {std::nullopt, "b.txt"}, {Kind::Local, "tree/b.txt"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::int64_t> ids;
        Json renames = Json::array();
        for (const auto& pick : c.picks) {
            ids.push_back(m.row_of(pick));
            // The command takes a bare file name, so the folders are cut off: "tree/sub/c.txt" is
            // sent as "renamed-c.txt".
            renames.push_back(
                {{"fileId", ids.back()}, {"newName", "renamed-" + pick.relative.substr(pick.relative.rfind('/') + 1)}});
        }
        ASSERT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
        auto answer = m.call("batch_rename", {{"renames", renames}});
        ASSERT_EQ(answer["type"], "success") << answer.dump();
        EXPECT_EQ(answer["filesProcessed"], c.picks.size());
        for (std::size_t i = 0; i < c.picks.size(); ++i) {
            Pick renamed{c.picks[i].place, with_prefix(c.picks[i].relative, "renamed-")};
            EXPECT_TRUE(m.exists(renamed)) << name_of(renamed);
            EXPECT_FALSE(m.exists(c.picks[i])) << name_of(c.picks[i]);
            // The row keeps its id through the rename, and through the undo below, so whatever
            // refers to the file by id still finds it.
            EXPECT_EQ(m.row_of(renamed), ids[i]) << name_of(renamed);
        }
        // Every rename of the batch is in its record, whatever its kind.
        std::string undo_id = answer["undoId"];
        // The undo record is a JSON array with one element per rename, so the case with two shares
        // must give 2.
        EXPECT_EQ(m.rig.f.count(
                      fmt::format("SELECT json_array_length(data) FROM batch_rename_undo WHERE id = '{}'", undo_id)),
                  static_cast<std::int64_t>(c.picks.size()));

        auto undone = m.call("undo_batch_rename", {{"undoId", undo_id}});
        EXPECT_EQ(undone["type"], "success") << undone.dump();
        EXPECT_EQ(undone["filesProcessed"], c.picks.size());
        for (std::size_t i = 0; i < c.picks.size(); ++i) {
            EXPECT_TRUE(m.exists(c.picks[i])) << name_of(c.picks[i]);
            EXPECT_FALSE(m.exists({c.picks[i].place, with_prefix(c.picks[i].relative, "renamed-")}))
                << name_of(c.picks[i]);
            EXPECT_EQ(m.row_of(c.picks[i]), ids[i]) << name_of(c.picks[i]);
        }
    }
    // Comparing whole trees also catches stray files that the checks pick by pick would miss. The
    // drive is covered by those checks alone.
    EXPECT_EQ(m.rig.tree_at(Kind::WebDav, "tree"), qmt::sample_tree());
    EXPECT_EQ(m.rig.tree_at(Kind::S3, "tree"), qmt::sample_tree());
    EXPECT_EQ(m.rig.tree_at(Kind::Local, "tree"), qmt::sample_tree());
}

TEST(MixedSelections, BatchRenameFailuresAreAnsweredInRequestOrder) {
    MixedRig m;
    auto on_share = m.rig.row_id(Kind::WebDav, "tree/a.txt");
    auto on_drive = m.drive_row("a.txt");
    const std::int64_t missing = 987654321;
    // The first name is already taken by the sample tree's b.txt, the second id is expected to
    // have no row, and only the third rename can succeed.
    Json renames = Json::array({{{"fileId", on_share}, {"newName", "b.txt"}},
                                {{"fileId", missing}, {"newName", "x.txt"}},
                                {{"fileId", on_drive}, {"newName", "kept.txt"}}});
    auto answer = m.call("batch_rename", {{"renames", renames}});
    ASSERT_EQ(answer["type"], "partial_success") << answer.dump();
    EXPECT_EQ(answer["filesProcessed"], 1);
    ASSERT_EQ(answer["failed"].size(), 2u);
    // The two failures differ in nature, a taken name and an unknown id, yet they are listed in
    // the order they were asked for.
    EXPECT_EQ(answer["failed"][0]["fileId"], on_share);
    EXPECT_EQ(answer["failed"][0]["error"], "A file named 'b.txt' already exists: /tree/b.txt");
    EXPECT_EQ(answer["failed"][1]["fileId"], missing);
    // The failures before it in the request do not keep the drive's rename from being carried out.
    EXPECT_TRUE(m.on_drive("kept.txt"));
    EXPECT_EQ(m.rig.tree_at(Kind::WebDav, "tree"), qmt::sample_tree());
}

} // namespace
