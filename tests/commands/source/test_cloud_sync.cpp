// Cloud sources through the real commands against the loopback fake of
// Dropbox and Graph, with tokens in the real test keyring. After every
// synchronisation the source's rows are compared with the fake drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include <unistd.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/sync/sync_cancellation.hpp"
#include "commands/source/cloud_course.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/write.hpp"
#include "source_fixture.hpp"
#include "support/error.hpp"

namespace quillmoor::testing {
namespace {

using models::source::CloudProvider;
using support::json::Json;
namespace credentials = cloud::credentials;

// Per process: the suite's tests run side by side on one test keyring.
const std::string DROPBOX_ACCOUNT = "dbid:test-sync-" + std::to_string(getpid());
const std::string GRAPH_ACCOUNT = "graph-test-sync-" + std::to_string(getpid());
// The account the fake signs in.
constexpr const char* FAKE_DROPBOX_ACCOUNT = "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc";
// "2024-03-01T10:00:00Z" and "2024-05-02T08:30:00Z".
constexpr std::int64_t MARCH = 1709287200;
constexpr std::int64_t MAY = 1714638600;

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

class CloudSync : public ::testing::Test {
protected:
    CloudSync() {
        f.state->manage(std::make_shared<commands::source::CloudSyncSettings>(
            commands::source::CloudSyncSettings{std::chrono::milliseconds(20), {}, std::chrono::milliseconds(0)}));
    }
    ~CloudSync() override {
        for (const std::string& account : {DROPBOX_ACCOUNT, GRAPH_ACCOUNT}) credentials::delete_credential(account);
    }

    std::int64_t add_account(CloudProvider provider, const std::string& account, std::string access = "at-ok",
                             std::string refresh = "rt-ok") {
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
        EXPECT_TRUE(credentials::store_tokens(account, std::move(access), std::move(refresh), now() + 3600));
        auto source = persistence::sources::insert_cloud_source(f.cat.db(), "Account", provider, account, std::nullopt);
        EXPECT_TRUE(source) << source.error();
        return source ? source->id : 0;
    }

    void drive(const Json& entries, int page_size = 2) {
        fake.control("/_fake/drive", Json{{"entries", entries}, {"page_size", page_size}});
    }

    // Starts an on-demand run and waits for its end; the final status.
    std::string sync(std::int64_t id) {
        std::size_t before = ends(id);
        EXPECT_EQ(f.call("sync_source", id_args(id)), "null");
        EXPECT_TRUE(eventually([&] { return ends(id) > before && f.status_of(id) != "syncing"; }));
        return f.status_of(id);
    }

    // Events that close a run of the source.
    std::size_t ends(std::int64_t id) {
        std::size_t n = 0;
        for (const auto& e : f.sink->events())
            if ((e.name == "cloud-sync-completed" || e.name == "cloud-sync-cancelled" ||
                 e.name == "cloud-sync-error") &&
                e.payload["sourceId"] == id)
                ++n;
        return n;
    }

    std::vector<std::string> events_named(const std::string& name, std::int64_t id) {
        std::vector<std::string> out;
        for (const auto& e : f.sink->events())
            if (e.name == name && e.payload.contains("sourceId") && e.payload["sourceId"] == id)
                out.push_back(e.payload.dump());
        return out;
    }

    // "F path size modified" per file and "D path" per folder, sorted by path.
    std::string rows(std::int64_t id) {
        auto sql = fmt::format("SELECT 'F ' || path || ' ' || size || ' ' || modified_at FROM files "
                               "WHERE source_id = {0} UNION ALL SELECT 'D ' || path FROM folders "
                               "WHERE source_id = {0} ORDER BY 1",
                               id);
        auto read =
            f.cat.db().with_connection_mut([&](persistence::Connection& conn) -> persistence::DbResult<std::string> {
                auto stmt = TRY(conn.prepare(sql));
                std::string out;
                while (TRY(stmt.step())) out += TRY(stmt.get<std::string>(0)) + "\n";
                return out;
            });
        EXPECT_TRUE(read);
        return read ? *read : "";
    }

    SourceFixture f;
    CloudFake fake;
};

const Json FIRST_DRIVE = Json::parse(R"([
    {"path": "/Docs", "folder": true},
    {"path": "/Docs/a.txt", "content": "alpha"},
    {"path": "/Docs/b.txt", "content": "bravo!", "modified": "2024-05-02T08:30:00Z"},
    {"path": "/Docs/Deep", "folder": true},
    {"path": "/Docs/Deep/c.bin", "size": 300},
    {"path": "/top.txt", "content": "t"}
])");

std::string first_rows() {
    return fmt::format("D /Docs\nD /Docs/Deep\nF /Docs/Deep/c.bin 300 {0}\nF /Docs/a.txt 5 {0}\nF /Docs/b.txt 6 {1}\n"
                       "F /top.txt 1 {0}\n",
                       MARCH, MAY);
}

TEST_F(CloudSync, FirstAndIncrementalSyncFollowTheDriveAndKeepTagsOfUnchangedFiles) {
    for (auto provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        fake.control("/_fake/reset", Json::object());
        drive(FIRST_DRIVE);
        auto id = add_account(provider, provider == CloudProvider::Dropbox ? DROPBOX_ACCOUNT : GRAPH_ACCOUNT);
        EXPECT_EQ(sync(id), "idle");
        EXPECT_EQ(rows(id), first_rows());
        EXPECT_EQ(f.count(fmt::format("SELECT file_count FROM sources WHERE id = {}", id)), 4);

        f.exec("INSERT OR IGNORE INTO tags (name, created_at) VALUES ('keep', 0)");
        f.exec(fmt::format(
            "INSERT INTO file_tags (file_id, tag_id, created_at) SELECT id, (SELECT MAX(id) FROM tags), 0 FROM files "
            "WHERE source_id = {} AND path = '/Docs/a.txt'",
            id));
        fake.control("/_fake/change", Json::parse(R"({"upsert": [{"path": "/Docs/b.txt", "content": "changed text"},
            {"path": "/New", "folder": true}, {"path": "/New/n.txt", "content": "nn"}],
            "delete": ["/Docs/Deep"]})"));
        EXPECT_EQ(sync(id), "idle");
        EXPECT_EQ(rows(id),
                  fmt::format("D /Docs\nD /New\nF /Docs/a.txt 5 {0}\nF /Docs/b.txt 12 {0}\nF /New/n.txt 2 {0}\n"
                              "F /top.txt 1 {0}\n",
                              MARCH));
        EXPECT_EQ(f.count(fmt::format("SELECT COUNT(*) FROM file_tags JOIN files ON files.id = file_id "
                                      "WHERE source_id = {} AND path = '/Docs/a.txt'",
                                      id)),
                  1);
        EXPECT_EQ(f.call("remove_source", id_args(id)), "null");
        EXPECT_TRUE(
            eventually([&] { return f.count("SELECT COUNT(*) FROM sources WHERE id = " + std::to_string(id)) == 0; }));
    }
}

// An incremental change that turns a tagged file into a folder of the
// same id: the file row and its tag go, the path holds the folder alone,
// and later syncs keep it so.
TEST_F(CloudSync, AFileThatBecomesAFolderLeavesOneRowAtItsPath) {
    for (auto provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        fake.control("/_fake/reset", Json::object());
        drive(FIRST_DRIVE);
        auto id = add_account(provider, provider == CloudProvider::Dropbox ? DROPBOX_ACCOUNT : GRAPH_ACCOUNT);
        EXPECT_EQ(sync(id), "idle");
        f.exec("INSERT OR IGNORE INTO tags (name, created_at) VALUES ('keep', 0)");
        f.exec(fmt::format("INSERT INTO file_tags (file_id, tag_id, created_at) SELECT id, (SELECT MAX(id) FROM tags), "
                           "0 FROM files WHERE source_id = {} AND path = '/Docs/a.txt'",
                           id));
        fake.control("/_fake/change", Json::parse(R"({"upsert": [{"path": "/Docs/a.txt", "folder": true}]})"));
        auto expected = fmt::format("D /Docs\nD /Docs/Deep\nD /Docs/a.txt\nF /Docs/Deep/c.bin 300 {0}\n"
                                    "F /Docs/b.txt 6 {1}\nF /top.txt 1 {0}\n",
                                    MARCH, MAY);
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(sync(id), "idle");
            EXPECT_EQ(rows(id), expected);
        }
        EXPECT_EQ(f.count(fmt::format("SELECT COUNT(*) FROM file_tags JOIN files ON files.id = file_id "
                                      "WHERE source_id = {}",
                                      id)),
                  0);
        EXPECT_EQ(f.count(fmt::format("SELECT file_count FROM sources WHERE id = {}", id)), 3);
        EXPECT_EQ(f.call("remove_source", id_args(id)), "null");
        EXPECT_TRUE(
            eventually([&] { return f.count("SELECT COUNT(*) FROM sources WHERE id = " + std::to_string(id)) == 0; }));
    }
}

// Dropbox deletions that carry only path_lower remove the stored file and
// folder of any case, as Dropbox compares paths, before any full resync.
TEST_F(CloudSync, DropboxDeletionsByLowerCasePathRemoveTheStoredRows) {
    drive(FIRST_DRIVE);
    auto id = add_account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    EXPECT_EQ(sync(id), "idle");
    fake.script("POST", "/2/files/list_folder/continue", 200,
                Json{{"json",
                      {{"entries",
                        {{{".tag", "deleted"}, {"name", "a.txt"}, {"path_lower", "/docs/a.txt"}},
                         {{".tag", "deleted"}, {"name", "deep"}, {"path_lower", "/docs/deep"}}}},
                       {"cursor", "after-deletions"},
                       {"has_more", false}}}});
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(rows(id), fmt::format("D /Docs\nF /Docs/b.txt 6 {}\nF /top.txt 1 {}\n", MAY, MARCH));
    EXPECT_EQ(f.count(fmt::format("SELECT file_count FROM sources WHERE id = {}", id)), 2);
}

// Passing failures are retried, rate limits waited out, a forgotten
// position starts a full listing, and a run always ends with its outcome.
TEST_F(CloudSync, GraphRunsRecoverFromScriptedFailures) {
    drive(FIRST_DRIVE);
    auto id = add_account(CloudProvider::OneDrive, GRAPH_ACCOUNT);
    fake.script("GET", "/v1.0/me/drive/root/delta", 503);
    fake.script("GET", "/v1.0/me/drive/root/delta", 429, Json{{"headers", {{"Retry-After", "1"}}}});
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(rows(id), first_rows());

    // The stored delta link is refused as expired: everything is listed again,
    // and rows the drive no longer has go.
    fake.control("/_fake/change", Json::parse(R"({"delete": ["/top.txt"]})"));
    fake.script("GET", "/v1.0/me/drive/root/delta", 410,
                Json{{"json", {{"error", {{"code", "resyncRequired"}, {"message", "Resync required"}}}}}});
    f.exec(fmt::format("DELETE FROM folders WHERE source_id = {} AND path = '/Docs/Deep'", id));
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(rows(id), fmt::format("D /Docs\nD /Docs/Deep\nF /Docs/Deep/c.bin 300 {0}\nF /Docs/a.txt 5 {0}\n"
                                    "F /Docs/b.txt 6 {1}\n",
                                    MARCH, MAY));

    // A last page without a delta link still ends the run: the source is not
    // left "syncing", and the next start is accepted.
    fake.script("GET", "/v1.0/me/drive/root/delta", 200, Json{{"json", {{"value", Json::array()}}}});
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(f.count(fmt::format("SELECT delta_token IS NULL FROM sources WHERE id = {}", id)), 1);
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(rows(id).find("/top.txt"), std::string::npos);
}

// Entries whose name or path would leave the account's root, or name
// another place than they say, are skipped; the rest of the page is stored.
TEST_F(CloudSync, EntriesWithDotSegmentsOrStrayNamesAreSkipped) {
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"..", "/A/.."},
        {".", "/A/."},
        {"../escape.txt", "/A/../escape.txt"},
        {"x.txt", "/A/../../x.txt"},
        {"a/b.txt", "/A/a/b.txt"},
        {"other.txt", "/A/f00.txt"},
    };
    auto dropbox_file = [](const std::string& name, const std::string& path, int n) {
        return Json{{".tag", "file"},
                    {"id", fmt::format("id:e{}", n)},
                    {"name", name},
                    {"path_display", path},
                    {"path_lower", path},
                    {"size", 1},
                    {"client_modified", "2024-03-01T10:00:00Z"},
                    {"server_modified", "2024-03-01T10:00:00Z"}};
    };
    auto graph_file = [](const std::string& name, const std::string& path, int n) {
        auto slash = path.rfind('/');
        return Json{{"id", fmt::format("g{}", n)},
                    {"name", name},
                    {"size", 1},
                    {"lastModifiedDateTime", "2024-03-01T10:00:00Z"},
                    {"file", Json::object()},
                    {"parentReference", {{"path", "/drive/root:" + path.substr(0, slash)}}}};
    };
    for (auto provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        fake.control("/_fake/reset", Json::object());
        drive(Json::array());
        bool dropbox = provider == CloudProvider::Dropbox;
        Json listed = Json::array();
        int n = 0;
        for (const auto& [name, path] : hostile)
            // Graph's paths end in the item's name: there, a stray name is only a stray path.
            if (dropbox || name != "other.txt")
                listed.push_back(dropbox ? dropbox_file(name, path, n++) : graph_file(name, path, n++));
        listed.push_back(dropbox ? dropbox_file("fine.txt", "/A/fine.txt", n)
                                 : graph_file("fine.txt", "/A/fine.txt", n));
        if (dropbox)
            fake.script("POST", "/2/files/list_folder", 200,
                        Json{{"json", {{"entries", listed}, {"cursor", "c-1"}, {"has_more", false}}}});
        else
            fake.script("GET", "/v1.0/me/drive/root/delta", 200,
                        Json{{"json",
                              {{"value", listed},
                               {"@odata.deltaLink", fake.url("/v1.0/me/drive/root/delta?token=latest.0")}}}});
        auto id = add_account(provider, dropbox ? DROPBOX_ACCOUNT : GRAPH_ACCOUNT);
        EXPECT_EQ(sync(id), "idle");
        EXPECT_EQ(rows(id), fmt::format("F /A/fine.txt 1 {}\n", MARCH));
        EXPECT_EQ(f.call("remove_source", id_args(id)), "null");
        EXPECT_TRUE(
            eventually([&] { return f.count("SELECT COUNT(*) FROM sources WHERE id = " + std::to_string(id)) == 0; }));
    }
}

// A feed that sends the listing back to a position it gave before would
// never end: the run stops at once with an error, for a cursor and a next
// link alike, and the position the run started from is kept.
TEST_F(CloudSync, AFeedThatRepeatsItsPositionEndsWithAnError) {
    for (auto provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        fake.control("/_fake/reset", Json::object());
        drive(FIRST_DRIVE);
        bool dropbox = provider == CloudProvider::Dropbox;
        std::string route = dropbox ? "/2/files/list_folder/continue" : "/v1.0/me/drive/root/delta";
        if (dropbox) {
            Json page{{"json", {{"entries", Json::array()}, {"cursor", "c-loop"}, {"has_more", true}}}};
            fake.script("POST", "/2/files/list_folder", 200, page);
            fake.script("POST", route, 200, page, 50);
        } else {
            Json page{
                {"json",
                 {{"value", Json::array()}, {"@odata.nextLink", fake.url("/v1.0/me/drive/root/delta?token=loop")}}}};
            fake.script("GET", route, 200, page, 50);
        }
        auto id = add_account(provider, dropbox ? DROPBOX_ACCOUNT : GRAPH_ACCOUNT);
        EXPECT_EQ(sync(id), "error");
        auto errors = events_named("cloud-sync-error", id);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.back().find("came back to a position"), std::string::npos) << errors.back();
        // The page asked for ahead aside, nothing more was fetched.
        EXPECT_LE(fake.requests_to(route).size(), 3u);
        EXPECT_EQ(f.count(fmt::format("SELECT delta_token IS NULL FROM sources WHERE id = {}", id)), 1);
    }
}

// A run reads at most its bound of pages; an honest feed within it ends.
TEST_F(CloudSync, ARunStopsAtItsBoundOfPages) {
    f.state->manage(std::make_shared<commands::source::CloudSyncSettings>(
        commands::source::CloudSyncSettings{std::chrono::milliseconds(20), {}, std::chrono::milliseconds(0), 3}));
    drive(FIRST_DRIVE, 1);
    auto id = add_account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    EXPECT_EQ(sync(id), "error");
    EXPECT_NE(events_named("cloud-sync-error", id).back().find("did not end after 3 pages"), std::string::npos);
    drive(FIRST_DRIVE, 2);
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(rows(id), first_rows());
}

TEST_F(CloudSync, AnUnauthorizedPageRefreshesTheTokenOnceAndGoesOn) {
    drive(FIRST_DRIVE);
    auto id = add_account(CloudProvider::Dropbox, DROPBOX_ACCOUNT, "at-revoked", "rt-ok");
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(rows(id), first_rows());
    auto stored = credentials::get_tokens(DROPBOX_ACCOUNT);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->access_token, "at-revoked");
    EXPECT_EQ(fake.requests_to("/oauth2/token").size(), 1u);
}

// An authentication failure keeps "auth_required" against the run's later
// "error"; a missing permission is an error of its own.
TEST_F(CloudSync, AuthenticationFailuresKeepTheReLoginPrompt) {
    drive(FIRST_DRIVE);
    auto id = add_account(CloudProvider::Dropbox, DROPBOX_ACCOUNT, "at-revoked", "rt-revoked");
    EXPECT_EQ(sync(id), "auth_required");
    EXPECT_EQ(events_named("cloud-sync-error", id).front(),
              fmt::format(R"({{"sourceId":{},"error":"Authentication required"}})", id));

    f.exec(fmt::format("UPDATE sources SET sync_status = 'idle' WHERE id = {}", id));
    EXPECT_TRUE(credentials::store_tokens(DROPBOX_ACCOUNT, "at-ok", "rt-ok", now() + 3600));
    fake.script("POST", "/2/files/list_folder", 401,
                Json{{"json",
                      {{"error_summary", "missing_scope/"},
                       {"error", {{".tag", "missing_scope"}, {"required_scope", "files.metadata.read"}}}}}});
    EXPECT_EQ(sync(id), "error");
    EXPECT_NE(events_named("cloud-sync-error", id).back().find("files.metadata.read"), std::string::npos);
}

TEST_F(CloudSync, CancelDuringARateLimitWaitEndsTheRunAndASecondStartIsRefused) {
    drive(FIRST_DRIVE);
    auto id = add_account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    fake.script("POST", "/2/files/list_folder", 429, Json{{"headers", {{"Retry-After", "100000"}}}});
    EXPECT_EQ(f.call("sync_source", id_args(id)), "null");
    EXPECT_TRUE(eventually([&] { return !fake.requests_to("/2/files/list_folder").empty(); }));
    EXPECT_EQ(f.call("sync_source", id_args(id)), "error: Sync already in progress");
    EXPECT_EQ(f.call("cancel_sync", id_args(id)), "true");
    EXPECT_TRUE(eventually([&] { return !events_named("cloud-sync-cancelled", id).empty(); }));
    EXPECT_TRUE(eventually([&] { return f.status_of(id) == "idle"; }));
    EXPECT_EQ(rows(id), "");
    EXPECT_EQ(f.call("cancel_sync", id_args(id)), "false");
}

// Patterns changed while a sync lists the drive: the run ends under the old
// ones, and a complete listing under the new ones follows it, keeping the
// tags of the rows it keeps.
TEST_F(CloudSync, APatternChangeDuringASyncIsListedAfterIt) {
    drive(FIRST_DRIVE);
    auto id = add_account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    EXPECT_EQ(sync(id), "idle");
    f.exec("INSERT INTO tags (name, created_at) VALUES ('keep', 0)");
    f.exec(fmt::format("INSERT INTO file_tags (file_id, tag_id, created_at) SELECT id, (SELECT MAX(id) FROM tags), 0 "
                       "FROM files WHERE source_id = {} AND path = '/Docs/a.txt'",
                       id));
    f.exec(fmt::format("UPDATE sources SET delta_token = NULL WHERE id = {}", id));
    fake.script("POST", "/2/files/list_folder/continue", 200, Json{{"delay", 1}, {"pass", true}});
    std::size_t before = ends(id);
    std::size_t continued = fake.requests_to("/2/files/list_folder/continue").size();
    EXPECT_EQ(f.call("sync_source", id_args(id)), "null");
    ASSERT_TRUE(eventually([&] { return fake.requests_to("/2/files/list_folder/continue").size() > continued; }));
    auto out = f.invoke("update_source_ignore_patterns",
                        Json::parse(fmt::format(R"({{"id": {}, "patterns": ["*.bin"]}})", id)));
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(eventually([&] { return ends(id) >= before + 2 && f.status_of(id) == "idle"; }));
    EXPECT_EQ(rows(id), fmt::format("D /Docs\nD /Docs/Deep\nF /Docs/a.txt 5 {0}\nF /Docs/b.txt 6 {1}\n"
                                    "F /top.txt 1 {0}\n",
                                    MARCH, MAY));
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM file_tags"), 1);
}

// A first sync cut short, after connecting or reconnecting the account,
// holds part of the drive at most: it shows as never synchronised. The next
// sync completes it. Named Connecting*, it holds the sign-in port alone.
TEST_F(CloudSync, ConnectingThenCancellingTheFirstSyncShowsAsNeverSynchronised) {
    drive(FIRST_DRIVE);
    fake.accept_tokens({"at-ok"}, {"rt-ok"});
    std::int64_t id = 0;
    for (const char* course : {"connection", "reconnection"}) {
        SCOPED_TRACE(course);
        if (id) f.exec(fmt::format("UPDATE sources SET sync_status = 'disconnected' WHERE id = {}", id));
        fake.script("POST", "/2/files/list_folder", 429, Json{{"headers", {{"Retry-After", "100000"}}}});
        std::size_t listed = fake.requests_to("/2/files/list_folder").size();
        std::size_t cancelled = events_named("cloud-sync-cancelled", id).size();
        auto out = f.invoke("connect_dropbox", Json::object());
        ASSERT_TRUE(out) << out.error();
        id = (*out)["id"];
        ASSERT_TRUE(eventually([&] { return fake.requests_to("/2/files/list_folder").size() > listed; }));
        EXPECT_EQ(f.call("cancel_sync", id_args(id)), "true");
        EXPECT_TRUE(eventually([&] { return events_named("cloud-sync-cancelled", id).size() > cancelled; }));
        EXPECT_TRUE(eventually([&] { return f.status_of(id) == "error"; }));
        EXPECT_TRUE(events_named("cloud-sync-completed", id).empty());
    }
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(rows(id), first_rows());
    credentials::delete_credential(FAKE_DROPBOX_ACCOUNT);
}

TEST_F(CloudSync, RemovingADropboxSourceRevokesAndDeletesItsTokens) {
    drive(FIRST_DRIVE);
    auto id = add_account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    EXPECT_TRUE(credentials::store_tokens(DROPBOX_ACCOUNT + "_access", "old", "old", 0));
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(f.call("remove_source", id_args(id)), "null");
    EXPECT_EQ(fake.requests_to("/2/auth/token/revoke").size(), 1u);
    EXPECT_FALSE(credentials::get_tokens(DROPBOX_ACCOUNT));
    EXPECT_FALSE(credentials::get_tokens(DROPBOX_ACCOUNT + "_access"));
    EXPECT_TRUE(
        eventually([&] { return f.count("SELECT COUNT(*) FROM files WHERE source_id = " + std::to_string(id)) == 0; }));
    EXPECT_EQ(f.call("reauthenticate_source", id_args(id)).rfind("error: ", 0), 0u);
}

TEST_F(CloudSync, CloudFolderListingsFollowEveryPage) {
    Json entries = Json::array();
    for (const char* name : {"/A", "/B", "/C", "/D", "/E"}) entries.push_back({{"path", name}, {"folder", true}});
    entries.push_back({{"path", "/file.txt"}, {"content", "x"}});
    drive(entries, 2);
    auto dropbox = add_account(CloudProvider::Dropbox, DROPBOX_ACCOUNT);
    auto out = f.invoke("list_cloud_folders", Json{{"sourceId", dropbox}});
    ASSERT_TRUE(out) << out.error();
    std::vector<std::string> ids;
    for (const auto& folder : *out) ids.push_back(folder["id"]);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"/A", "/B", "/C", "/D", "/E"}));
    EXPECT_EQ(f.call("list_cloud_folders", R"({"sourceId": 999})"), "error: Source not found");

    // Graph lists one level: the inner folder is not the root's.
    entries.push_back({{"path", "/A/Inner"}, {"folder", true}});
    drive(entries, 2);
    auto onedrive = add_account(CloudProvider::OneDrive, GRAPH_ACCOUNT);
    out = f.invoke("list_cloud_folders", Json{{"sourceId", onedrive}});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->size(), 5u);
}

// Signs in through the loopback listener with the test browser, stores the
// tokens, announces the source and fills it by its first synchronisation.
TEST_F(CloudSync, ConnectingAnAccountSignsInStoresTokensAndSyncs) {
    drive(FIRST_DRIVE);
    EXPECT_EQ(f.call("cancel_oauth"), "false");
    auto out = f.invoke("connect_dropbox", Json::object());
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ((*out)["type"], "cloud");
    EXPECT_EQ((*out)["name"], "Fake User");
    std::int64_t id = (*out)["id"];
    EXPECT_EQ(f.sink->events().front().name, "source-added");
    EXPECT_TRUE(credentials::get_tokens(FAKE_DROPBOX_ACCOUNT));
    EXPECT_TRUE(eventually([&] { return !events_named("cloud-sync-completed", id).empty(); }));
    EXPECT_TRUE(eventually([&] { return f.status_of(id) == "idle"; }));
    EXPECT_EQ(rows(id), first_rows());
    EXPECT_EQ(f.call("connect_dropbox"), "error: Account already connected");
    credentials::delete_credential(FAKE_DROPBOX_ACCOUNT);
}

// Graph's delta listing from the root gives the root item first, named
// "root": it is the account itself, not a folder "/root" inside it.
TEST_F(CloudSync, TheGraphRootItemIsNoFolderOfTheAccount) {
    fake.control("/_fake/drive", Json{{"entries", FIRST_DRIVE}, {"page_size", 2}, {"graph_root", true}});
    auto id = add_account(CloudProvider::OneDrive, GRAPH_ACCOUNT);
    EXPECT_EQ(sync(id), "idle");
    EXPECT_EQ(rows(id), "D /\n" + first_rows());
}

// A page whose body arrives slowly, over far longer than the test waits:
// cancelling stops its read at once, the run ends as cancelled, and
// nothing of that page is written.
TEST_F(CloudSync, CancelDuringASlowLargePageEndsTheRunAndWritesNothingOfIt) {
    std::string entries, items;
    for (int i = 0; i < 20000; ++i) {
        entries += fmt::format(R"({}{{".tag":"file","name":"f{}.txt","id":"id:s{}","path_display":"/S/f{}.txt",)"
                               R"("size":1,"client_modified":"2024-03-01T10:00:00Z",)"
                               R"("server_modified":"2024-03-01T10:00:00Z"}})",
                               i ? "," : "", i, i, i);
        items += fmt::format(R"({}{{"id":"s{}","name":"f{}.txt","size":1,"file":{{}},)"
                             R"("parentReference":{{"path":"/drive/root:/S"}}}})",
                             i ? "," : "", i, i);
    }
    for (auto provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        bool dropbox = provider == CloudProvider::Dropbox;
        fake.control("/_fake/reset", Json::object());
        drive(FIRST_DRIVE);
        auto id = add_account(provider, dropbox ? DROPBOX_ACCOUNT : GRAPH_ACCOUNT);
        // The second page: Graph's next links ask the one delta path again.
        std::string path = dropbox ? "/2/files/list_folder/continue" : "/v1.0/me/drive/root/delta";
        if (!dropbox) fake.script("GET", path, 200, Json{{"pass", true}});
        std::string page = dropbox ? R"({"entries":[)" + entries + R"(],"cursor":"slow","has_more":false})"
                                   : R"({"value":[)" + items + "]}";
        fake.script(dropbox ? "POST" : "GET", path, 200, Json{{"body", page}, {"trickle", 600}});
        std::size_t before = fake.requests_to(path).size();
        EXPECT_EQ(f.call("sync_source", id_args(id)), "null");
        ASSERT_TRUE(eventually([&] { return fake.requests_to(path).size() >= before + (dropbox ? 1 : 2); }));
        EXPECT_EQ(f.call("cancel_sync", id_args(id)), "true");
        EXPECT_TRUE(eventually([&] { return !events_named("cloud-sync-cancelled", id).empty(); }));
        EXPECT_TRUE(eventually([&] { return f.status_of(id) != "syncing"; }));
        EXPECT_EQ(rows(id).find("/S/"), std::string::npos);
        EXPECT_TRUE(events_named("cloud-sync-completed", id).empty());
    }
}

// A page of many thousand entries, read entry by entry, gives the rows the
// drive holds, every one of them.
TEST_F(CloudSync, ALargePageGivesEveryRowOfTheDrive) {
    for (auto provider : {CloudProvider::Dropbox, CloudProvider::OneDrive}) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        fake.control("/_fake/reset", Json::object());
        fake.control("/_fake/generate", Json{{"count", 5000}, {"page_size", 6000}});
        auto id = add_account(provider, provider == CloudProvider::Dropbox ? DROPBOX_ACCOUNT : GRAPH_ACCOUNT);
        EXPECT_EQ(sync(id), "idle");
        std::string expected;
        std::vector<std::string> lines;
        for (const auto& e : fake.entries())
            lines.push_back(e["folder"].get<bool>() ? "D " + e["path"].get<std::string>()
                                                    : fmt::format("F {} {} {}", e["path"].get<std::string>(),
                                                                  e["size"].get<std::int64_t>(), MARCH));
        std::sort(lines.begin(), lines.end());
        for (const auto& line : lines) expected += line + "\n";
        EXPECT_EQ(rows(id), expected);
    }
}

} // namespace
} // namespace quillmoor::testing
