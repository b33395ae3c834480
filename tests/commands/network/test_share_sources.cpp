// Network shares through the command table, with an in-memory share behind
// the connector contract and the real secret store: add, first and later
// synchronisations, browsing, re-patterning, cancelling and removal.

#include <gtest/gtest.h>

#include <thread>

#include "cloud/credentials/credentials.hpp"
#include "commands/network/memory_share.hpp"
#include "commands/source/source_fixture.hpp"
#include "commands/source/sync_scheduler.hpp"
#include "network/types/credential_key.hpp"
#include "persistence/sources/write.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;

namespace {

// Each test's share has a host of its own, hence a keyring item of its own:
// the tests run side by side.
std::string own_host() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Joins an in-memory share, registered as the "mem" connector, to a SourceFixture. Tests change or
// stall the share through `share`, run commands through `f`, and read the result back with rows
// and the event helpers. The password "pw" is the one the share accepts.
struct Share {
    std::shared_ptr<qmt::MemoryShare> share = std::make_shared<qmt::MemoryShare>("mem", "Memory", "pw");
    qmt::SourceFixture f;
    // Taken from the running test's name, so a Share has to be built inside a test body; outside
    // one there is no current test to ask.
    const std::string host = own_host();

    Share() {
        f.connectors->register_connector(share);
        // The trailing slash makes "/empty/" a folder without files. /docs and /docs/deep come
        // from the paths of their files, so a full sync gives 3 files and 3 folders.
        for (const char* path : {"/a.txt", "/docs/b.txt", "/docs/deep/c.txt", "/empty/"}) share->put(path);
    }
    // The secret store is the real one and outlives the process. The destructor also runs when an
    // ASSERT leaves the test early, so the item is deleted on that path too.
    ~Share() { cloud::credentials::delete_credential(key()); }

    std::string key() const { return network::types::credential_key_for("mem", "mem://" + host); }
    // The share's arguments: the password in the settings, or `secrets` with
    // the host alone; `extra` members after them.
    std::string args(std::string_view secrets = "", std::string_view extra = R"(, "name": "  ")") const {
        // In this form the password sits among the plain settings, so the add command has to move
        // it to the secret store itself. `extra` is pasted straight after the secrets and
        // therefore starts with a comma. The default name is blank, which makes the source take
        // its name from the endpoint.
        if (secrets.empty())
            return fmt::format(
                R"({{"protocol": "mem", "config": {{"host": "{}", "password": "pw"}}, "secrets": {{}}{}}})", host,
                extra);
        return fmt::format(R"({{"protocol": "mem", "config": {{"host": "{}"}}, "secrets": {}{}}})", host, secrets,
                           extra);
    }
    std::string display() const { return host + " (mem)"; }

    // Returns once the source is added, while its first sync may still be running; callers wait
    // with synced and ended. The id is 0 if the command fails.
    std::int64_t add() {
        auto out = f.invoke("add_network_source", support::json::Json::parse(args()));
        EXPECT_TRUE(out) << out.error();
        if (!out) return 0;
        EXPECT_EQ((*out)["type"], "success") << out->dump();
        return (*out)["source"]["id"].get<std::int64_t>();
    }
    // Counts completions since the start of the test, so the sync after the first is awaited with
    // `times` 2.
    bool synced(std::int64_t id, std::size_t times = 1) { return f.wait_for_event("cloud-sync-completed", id, times); }
    // Accepts any final status, "error" as well as "idle", so it serves failed and cancelled runs
    // too. Both conditions are needed: the row can change before the run is taken off the list.
    bool ended(std::int64_t id) {
        return qmt::eventually([&] { return f.status_of(id) != "syncing" && !f.network_runs->running(id); });
    }

    // "F path" and "D path" lines of the source's rows, sorted, each ending in a newline.
    std::string rows(std::int64_t id) {
        // Files and folders go through one sort on the whole line, so the "D" lines come before
        // the "F" lines and each group is in path order. A source without rows gives an empty
        // string.
        auto sql = fmt::format("SELECT COALESCE(group_concat(line || char(10), ''), '') FROM ("
                               "SELECT 'F ' || path AS line FROM files WHERE source_id = {0} UNION ALL "
                               "SELECT 'D ' || path FROM folders WHERE source_id = {0} ORDER BY 1)",
                               id);
        auto read =
            f.cat.db().with_connection_mut([&](persistence::Connection& c) { return c.query_value<std::string>(sql); });
        // A failed read also returns an empty string, so this check is what tells it from a source
        // without rows.
        EXPECT_TRUE(read);
        return read ? *read : "";
    }
};

TEST(ShareSources, ConnectionTestAndProtocols) {
    Share s;
    EXPECT_EQ(s.f.call("test_network_connection", s.args(R"({"password": "nope"})", "")),
              "error: Authentication failed: wrong password");
    EXPECT_EQ(s.f.call("test_network_connection", s.args("", "")),
              fmt::format(R"j({{"displayEndpoint":"{}"}})j", s.display()));
    EXPECT_EQ(s.f.call("test_network_connection", R"({"protocol": "ftp", "config": {}, "secrets": {}})"),
              "error: Unknown network protocol: ftp");
    auto protocols = support::json::Json::parse(s.f.call("list_network_protocols"));
    // The fixture has just the connector that Share registers, so any other protocol, such as the
    // "ftp" above, is unknown.
    ASSERT_EQ(protocols.size(), 1u);
    EXPECT_EQ(protocols[0]["id"], "mem");
    // Testing a connection must leave the catalogue untouched, whether the test passed or failed.
    EXPECT_EQ(s.f.count("SELECT COUNT(*) FROM sources"), 0);
}

TEST(ShareSources, AddStoresSecretsApartAndIndexesTheShare) {
    Share s;
    auto refused = s.f.call("add_network_source", s.args(R"({"password": "nope"})", ""));
    EXPECT_EQ(refused, "error: Authentication failed: wrong password");
    // The connection is tested before anything is stored, so a refusal leaves neither a row nor a
    // secret behind.
    EXPECT_EQ(s.f.count("SELECT COUNT(*) FROM sources"), 0);
    EXPECT_FALSE(cloud::credentials::get_secret_json(s.key())) << "a failed test stores no secret";

    auto id = s.add();
    ASSERT_TRUE(s.synced(id));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.rows(id), "D /docs\nD /docs/deep\nD /empty\nF /a.txt\nF /docs/b.txt\nF /docs/deep/c.txt\n");
    EXPECT_EQ(s.f.status_of(id), "idle");
    EXPECT_EQ(s.f.count(fmt::format(
                  "SELECT COUNT(*) FROM sources WHERE name = '{}' AND connector_config NOT LIKE '%pw%'", s.display())),
              1)
        << "named after the endpoint; the password is not in the catalogue";
    auto secrets = cloud::credentials::get_secret_json(s.key());
    ASSERT_TRUE(secrets);
    // The password was sent inside the settings, so finding it here while the row lacks it shows
    // that it was moved, not copied.
    EXPECT_EQ((*secrets)["password"], "pw");
    auto lines = s.f.event_lines(id);
    // An ASSERT because the lines below index into the list, which a shorter one would not allow.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "source-added");
    EXPECT_EQ(lines[1], "cloud-sync-started");
    EXPECT_EQ(lines.back(), "counts 3");

    // The refusal names the source that holds the endpoint.
    auto again = nlohmann::json::parse(s.f.call("add_network_source", s.args()));
    EXPECT_EQ(again["type"], "alreadyExists");
    EXPECT_EQ(again["path"], s.display());
    // The add is refused by endpoint, and the reply carries the id of the row that already holds
    // it.
    EXPECT_EQ(again["existing_source"]["id"], id);
    EXPECT_EQ(again["existing_source"]["name"], s.display());
}

TEST(ShareSources, LaterSyncFollowsEveryKindOfChange) {
    Share s;
    auto id = s.add();
    ASSERT_TRUE(s.synced(id));
    ASSERT_TRUE(s.ended(id));
    // The row id is noted before the change, because tags and other links hang on it: an update
    // has to keep the row and not delete and insert it.
    auto kept = s.f.count("SELECT id FROM files WHERE path = '/a.txt'");
    s.share->put("/a.txt", 99);        // changed
    s.share->remove("/docs/deep");     // deep deletion
    s.share->remove("/docs/b.txt");    // moved ...
    s.share->put("/moved/here/b.txt"); // ... deeper
    s.share->put("/new.txt");          // new at the top
    EXPECT_EQ(s.f.call("sync_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(s.synced(id, 2));
    ASSERT_TRUE(s.ended(id));
    // /docs stays although its last file has gone, since the folder itself is still on the share.
    // The move shows up as new rows for /moved and /moved/here.
    EXPECT_EQ(s.rows(id), "D /docs\nD /empty\nD /moved\nD /moved/here\nF /a.txt\nF /moved/here/b.txt\nF /new.txt\n");
    EXPECT_EQ(s.f.count("SELECT size FROM files WHERE path = '/a.txt'"), 99);
    EXPECT_EQ(s.f.count("SELECT id FROM files WHERE path = '/a.txt'"), kept) << "a changed file keeps its row";
    // The stored count follows the changes: /a.txt, /moved/here/b.txt and /new.txt.
    EXPECT_EQ(s.f.count(fmt::format("SELECT file_count FROM sources WHERE id = {}", id)), 3);

    // Either command has to end before the next iteration starts, since a source that is still
    // syncing may refuse another sync. The rows must come out the same after both.
    for (const char* command : {"refresh_source", "force_full_resync"}) {
        auto out = s.f.invoke(command, support::json::Json::parse(qmt::id_args(id)));
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ((*out)["syncStatus"], "syncing");
        ASSERT_TRUE(s.ended(id)) << command;
    }
    EXPECT_EQ(s.rows(id), "D /docs\nD /empty\nD /moved\nD /moved/here\nF /a.txt\nF /moved/here/b.txt\nF /new.txt\n");
}

TEST(ShareSources, SyncRefusals) {
    Share s;
    auto local = s.f.add(s.f.tree.path());
    ASSERT_TRUE(s.f.wait_until_idle(local));
    EXPECT_EQ(s.f.call("sync_source", qmt::id_args(local)), "error: Cannot sync a local source");
    EXPECT_EQ(s.f.call("sync_source", qmt::id_args(999)), "error: Source not found");
    // Written straight into the table to get states that are awkward to reach by commands: a row
    // marked "syncing" with no run behind it, and one whose protocol has no connector.
    s.f.exec("INSERT INTO sources (type, name, path, provider, account_id, sync_status, file_count, created_at) VALUES "
             "('network', 'Busy', 'x', 'mem', 'mem://busy', 'syncing', 0, 0), "
             "('network', 'Gone', 'y', 'ftp', 'ftp://y', 'idle', 0, 0)");
    auto busy = s.f.count("SELECT id FROM sources WHERE name = 'Busy'");
    auto gone = s.f.count("SELECT id FROM sources WHERE name = 'Gone'");
    EXPECT_EQ(s.f.call("sync_source", qmt::id_args(busy)), "error: Sync already in progress");
    EXPECT_EQ(s.f.call("sync_source", qmt::id_args(gone)), "error: Unknown network protocol: ftp");
    // The refusal comes before the status is touched; otherwise the row would be stuck in
    // "syncing" with no run to end it.
    EXPECT_EQ(s.f.status_of(gone), "idle");
    // A "syncing" left behind with no run is cleared by cancel_sync, once.
    EXPECT_EQ(s.f.call("cancel_sync", qmt::id_args(busy)), "true");
    EXPECT_EQ(s.f.status_of(busy), "idle");
    EXPECT_EQ(s.f.call("cancel_sync", qmt::id_args(busy)), "false");
    // An unknown id is not an error for cancel_sync: there is simply nothing to cancel.
    EXPECT_EQ(s.f.call("cancel_sync", qmt::id_args(999)), "false");
}

TEST(ShareSources, FailedSyncLeavesTheSourceReadyForAnother) {
    Share s;
    // Set before the add, because the add starts the first sync at once. It affects the listing
    // but not the connection test, so the source is still created.
    s.share->enumerate_failure = network::types::NetworkError::unreachable("server away");
    auto id = s.add();
    ASSERT_TRUE(s.f.wait_for_event("cloud-sync-error", id));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.f.status_of(id), "error");
    s.share->enumerate_failure.reset();
    EXPECT_EQ(s.f.call("sync_source", qmt::id_args(id)), "null");
    // Waits for the first completion, not the second: the failed run reported an error event
    // instead.
    ASSERT_TRUE(s.synced(id));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.f.status_of(id), "idle");
}

// A first sync cancelled part-way shows as never synchronised, as one the
// process died in does; a later sync cancelled keeps the source idle.
TEST(ShareSources, CancelMidSyncKeepsWhatWasWritten) {
    Share s;
    // Has to be set before the add, or the first sync could run past the point where it should
    // stop.
    s.share->hold_before_batch(1);
    auto id = s.add();
    // From here until release the sync is stuck inside the share, so the cancel is certain to
    // arrive while a listing is under way.
    ASSERT_TRUE(s.share->wait_until_held());
    EXPECT_EQ(s.f.call("cancel_sync", qmt::id_args(id)), "true");
    // The held call has to be let go, since the run cannot end while it is blocked in the share.
    s.share->release();
    ASSERT_TRUE(s.f.wait_for_event("cloud-sync-cancelled", id));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.f.status_of(id), "error");
    // Without a last sync time the source counts as never synchronised, which is why the cancel
    // leaves it in "error" here and in "idle" further down.
    EXPECT_EQ(s.f.count(fmt::format("SELECT COUNT(*) FROM sources WHERE id = {} AND last_synced_at IS NULL", id)), 1);
    auto lines = s.f.event_lines(id);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "cloud-sync-completed"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "cloud-sync-cancelled"), 1);
    // Finalising belongs to a complete listing. After a partial one, whatever was not reached
    // would look deleted.
    EXPECT_EQ(s.share->finalize_calls(), 0);
    // The listing call under way when the cancel came finishes and is written; nothing is pruned.
    EXPECT_EQ(s.rows(id), "D /docs\nD /docs/deep\nF /a.txt\nF /docs/b.txt\n");

    // A complete sync comes first so that the next cancel meets a source that has been
    // synchronised before.
    EXPECT_EQ(s.f.call("sync_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(s.synced(id));
    ASSERT_TRUE(s.ended(id));
    s.share->hold_before_batch(1);
    EXPECT_EQ(s.f.call("sync_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(s.share->wait_until_held());
    EXPECT_EQ(s.f.call("cancel_sync", qmt::id_args(id)), "true");
    s.share->release();
    // The count is 2 because the event of the first cancel is still in the record.
    ASSERT_TRUE(s.f.wait_for_event("cloud-sync-cancelled", id, 2));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.f.status_of(id), "idle");
}

TEST(ShareSources, PatternChangeKeepsTagsOfRowsItKeeps) {
    Share s;
    auto id = s.add();
    ASSERT_TRUE(s.synced(id));
    ASSERT_TRUE(s.ended(id));
    ASSERT_EQ(s.f.call("create_tag", R"({"name": "keep"})").find("error"), std::string::npos);
    auto tag = s.f.count("SELECT id FROM tags WHERE name = 'keep'");
    auto a = s.f.count("SELECT id FROM files WHERE path = '/a.txt'");
    auto c = s.f.count("SELECT id FROM files WHERE path = '/docs/deep/c.txt'");
    // Tags one file that the new pattern keeps and one below "deep" that it drops, so both
    // outcomes can be seen.
    ASSERT_EQ(s.f.call("apply_tags", fmt::format(R"({{"fileIds": [{}, {}], "tagIds": [{}]}})", a, c, tag)), "null");

    auto out = s.f.invoke("update_source_ignore_patterns",
                          support::json::Json::parse(fmt::format(R"({{"id": {}, "patterns": ["deep"]}})", id)));
    ASSERT_TRUE(out) << out.error();
    // No sync is requested here: changing the patterns starts one by itself, and this is its
    // completion.
    ASSERT_TRUE(s.synced(id, 2));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.rows(id), "D /docs\nD /empty\nF /a.txt\nF /docs/b.txt\n");
    EXPECT_EQ(s.f.count(fmt::format("SELECT COUNT(*) FROM file_tags WHERE file_id = {} AND tag_id = {}", a, tag)), 1)
        << "the kept row keeps its id and its tag";
    // Two links were made and one is left, so the link of the dropped c.txt went along with its
    // row.
    EXPECT_EQ(s.f.count("SELECT COUNT(*) FROM file_tags"), 1);
}

// Patterns changed while a sync lists the share: the run ends under the old
// ones, and a complete listing under the new ones follows it.
TEST(ShareSources, APatternChangeDuringASyncIsListedAfterIt) {
    Share s;
    s.share->hold_before_batch(1);
    auto id = s.add();
    // The first sync has already begun under the old patterns when the change below is made.
    ASSERT_TRUE(s.share->wait_until_held());
    auto out = s.f.invoke("update_source_ignore_patterns",
                          support::json::Json::parse(fmt::format(R"({{"id": {}, "patterns": ["deep"]}})", id)));
    ASSERT_TRUE(out) << out.error();
    s.share->release();
    // Two completions are expected, the held run's and that of the listing that follows it.
    // Waiting for one would let the rows be read while /docs/deep is still there.
    ASSERT_TRUE(s.synced(id, 2));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.rows(id), "D /docs\nD /empty\nF /a.txt\nF /docs/b.txt\n");
    EXPECT_EQ(s.f.status_of(id), "idle");
}

TEST(ShareSources, RemovalWaitsForTheRunningSyncAndLeavesNothing) {
    Share s;
    s.share->hold_before_batch(1);
    auto id = s.add();
    ASSERT_TRUE(s.share->wait_until_held());
    std::string answer;
    // remove_source does not return until the sync has stopped, and the sync is stuck until
    // release. Called on this thread it would block for good, so it gets a thread of its own.
    std::thread removing([&] { answer = s.f.call("remove_source", qmt::id_args(id)); });
    // Gives the other thread time to get into the command; a removal that did not wait would have
    // changed the status by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(s.f.status_of(id), "syncing") << "removal waits for the run to stop";
    s.share->release();
    // `answer` is written by the other thread and may be read only after the join.
    removing.join();
    EXPECT_EQ(answer, "null");
    ASSERT_TRUE(s.f.wait_for_event("source-removal-result", id));
    EXPECT_EQ(s.f.status_of(id), "missing");
    EXPECT_EQ(s.f.count(fmt::format("SELECT COUNT(*) FROM files WHERE source_id = {}", id)), 0);
    EXPECT_EQ(s.f.count(fmt::format("SELECT COUNT(*) FROM folders WHERE source_id = {}", id)), 0);
    // The connector is told once that the source is gone, so it can drop what it holds for it.
    EXPECT_EQ(s.share->disconnect_calls(), 1);
    EXPECT_FALSE(cloud::credentials::get_secret_json(s.key())) << "the secret goes with the source";
}

TEST(ShareSources, ReconnectUpdatesTheDisconnectedSourceInPlace) {
    Share s;
    auto id = s.add();
    ASSERT_TRUE(s.ended(id));
    // Set by hand, since a source in this state is updated by a new add where an idle one answers
    // "alreadyExists".
    s.f.exec(fmt::format("UPDATE sources SET sync_status = 'disconnected' WHERE id = {}", id));
    auto wrong = s.f.call("add_network_source", s.args(R"({"password": "nope"})", ""));
    // The new password is tested before it replaces the stored one, so a typing error does not
    // cost the user a working secret.
    EXPECT_EQ(wrong, "error: Authentication failed: wrong password");
    EXPECT_EQ((*cloud::credentials::get_secret_json(s.key()))["password"], "pw") << "the old secret stays";

    auto out = s.f.invoke("add_network_source",
                          support::json::Json::parse(s.args(R"({"password": "pw"})", R"(, "name": "Again")")));
    ASSERT_TRUE(out) << out.error();
    // The id is unchanged, so the add has reused the row, given it the new name and started a
    // sync.
    EXPECT_EQ((*out)["source"]["id"], id);
    EXPECT_EQ((*out)["source"]["syncStatus"], "syncing");
    EXPECT_EQ((*out)["source"]["name"], "Again");
    ASSERT_TRUE(s.ended(id));
}

TEST(ShareSources, FoldersMadeAndDeletedOnTheShare) {
    Share s;
    auto id = s.add();
    ASSERT_TRUE(s.ended(id));
    struct Case {
        const char* parent;
        const char* expected;
    } cases[] = {
        {"/", R"({"type":"success","path":"/A"})"},
        {"/docs//", R"({"type":"success","path":"/docs/A"})"},
        {"/", R"({"type":"already_exists"})"},
    };
    // The order of the cases matters: the third repeats the first and finds the folder that one
    // made. The second shows that trailing slashes are dropped, "/docs//" giving "/docs/A".
    for (const auto& c : cases)
        EXPECT_EQ(s.f.call("create_network_folder",
                           fmt::format(R"({{"sourceId": {}, "parentPath": "{}", "folderName": "A"}})", id, c.parent)),
                  c.expected)
            << c.parent;
    // The folder is in the catalogue at once, without a sync, and exactly once.
    EXPECT_EQ(s.f.count(fmt::format("SELECT COUNT(*) FROM folders WHERE source_id = {} AND path = '/docs/A'", id)), 1);
    // The window names the share's folders below "/cloud-source/{id}".
    const auto window = fmt::format("/cloud-source/{}", id);
    EXPECT_EQ(s.f.call("create_network_folder",
                       fmt::format(R"({{"sourceId": {}, "parentPath": "{}/docs", "folderName": "B"}})", id, window)),
              R"({"type":"success","path":"/docs/B"})");

    auto del = [&](const std::string& path) {
        return s.f.call("delete_network_folder", fmt::format(R"({{"sourceId": {}, "folderPath": "{}"}})", id, path));
    };
    EXPECT_EQ(del(window + "/docs"), R"({"type":"success"})");
    // Deleting /docs takes everything below it out of the catalogue, including the new A and B
    // folders, while the /A made at the root stays.
    EXPECT_EQ(s.rows(id), "D /A\nD /empty\nF /a.txt\n");
    EXPECT_EQ(del("/docs"), R"({"type":"success"})") << "already gone from the share";
    EXPECT_NE(del("/").find(R"("type":"source_root")"), std::string::npos);
    // The window's name for the root is mapped to "/" before the check, so neither spelling can
    // delete the whole share.
    EXPECT_NE(del(window).find(R"("type":"source_root")"), std::string::npos);
    // Of the 3 files, b.txt and c.txt were below /docs, so the stored count has to drop to 1
    // without a sync.
    EXPECT_EQ(s.f.count(fmt::format("SELECT file_count FROM sources WHERE id = {}", id)), 1);
}

} // namespace

namespace {

// Hands the scheduler the same connectors, run list and event sink that the fixture's commands
// use, so synced and ended also see the syncs it starts. The members are given by position and
// must stay in the order NetworkWork declares them.
commands::source::NetworkWork work_of(qmt::SourceFixture& f) {
    return {f.cat.db(),
            f.sink,
            &f.runtime,
            f.cancellation,
            f.connectors,
            f.network_runs,
            commands::source::keychain_secret_reader(f.runtime)};
}

// A share refused for a changed server key is added again through the
// form: the same row, its files kept, the kept key dropped so that the next
// trusted answer keeps the new one. One in error without a kept key is not.
TEST(ShareScheduler, AShareInErrorWithAKeptKeyIsAddedAgainOverItsRow) {
    Share s;
    auto id = s.add();
    ASSERT_TRUE(s.synced(id));
    ASSERT_TRUE(s.ended(id));
    const std::string rows = s.rows(id);
    const auto file = s.f.count(fmt::format("SELECT MIN(id) FROM files WHERE source_id = {}", id));
    // First the error without a kept key: the add must be refused, which shows that the status
    // alone does not open the row to a new add.
    s.f.exec(fmt::format("UPDATE sources SET sync_status = 'error' WHERE id = {}", id));
    auto refused = s.f.invoke("add_network_source", support::json::Json::parse(s.args()));
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["type"], "alreadyExists") << refused->dump();

    s.f.exec(fmt::format("UPDATE sources SET connector_config = json_set(connector_config, '$.pinned_public_key', "
                         "'sha256//old') WHERE id = {}",
                         id));
    auto again = s.f.invoke("add_network_source", support::json::Json::parse(s.args()));
    ASSERT_TRUE(again);
    ASSERT_EQ((*again)["type"], "success") << again->dump();
    EXPECT_EQ((*again)["source"]["id"], id);
    // The refused add started no sync, so this is the second completion in all.
    ASSERT_TRUE(s.synced(id, 2));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.f.status_of(id), "idle");
    EXPECT_EQ(s.rows(id), rows);
    // The lowest file id is the same as before, so the rows were kept and not written anew, which
    // would have lost their tags.
    EXPECT_EQ(s.f.count(fmt::format("SELECT MIN(id) FROM files WHERE source_id = {}", id)), file);
    // This test sets no key for the share to present, so nothing takes the place of the dropped
    // one and the setting is absent altogether.
    EXPECT_EQ(s.f.count(fmt::format("SELECT COUNT(*) FROM sources WHERE id = {} AND connector_config LIKE "
                                    "'%pinned_public_key%'",
                                    id)),
              0);
}

// The key a new share's connection test met is the one it is stored with,
// so its first synchronisation is held to it from its first request.
TEST(ShareScheduler, ANewShareKeepsTheKeyItsConnectionTestMet) {
    Share s;
    // Set before the add, because the connection test whose key is to be kept runs inside it.
    s.share->presented_key = "sha256//met-by-the-test";
    auto id = s.add();
    ASSERT_TRUE(s.synced(id));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.f.count(fmt::format("SELECT COUNT(*) FROM sources WHERE id = {} AND "
                                    "json_extract(connector_config, '$.pinned_public_key') = 'sha256//met-by-the-test'",
                                    id)),
              1);
}

// A first sync the process died in (a kill, a crash) left the share
// "syncing" with part of its rows and no last sync: the start-up step shows
// it as failed, and the scheduler's first pass lists it whole again.
TEST(ShareScheduler, AFirstSyncCutShortIsShownAsFailedAndRunsAgain) {
    Share s;
    auto id = s.add();
    ASSERT_TRUE(s.synced(id));
    ASSERT_TRUE(s.ended(id));
    const std::string whole = s.rows(id);
    // Rebuilds by hand what a killed first sync leaves: part of the rows, the status "syncing" and
    // no last sync time.
    s.f.exec(fmt::format("DELETE FROM files WHERE source_id = {} AND path <> '/a.txt'", id));
    s.f.exec(fmt::format("UPDATE sources SET sync_status = 'syncing', last_synced_at = NULL WHERE id = {}", id));

    ASSERT_TRUE(persistence::sources::reset_stale_syncing_sources(s.f.cat.db()));
    EXPECT_EQ(s.f.status_of(id), "error");
    // Runs a single pass to its end with a given period and clock, so the test does not depend on
    // real time.
    support::block_on(s.f.runtime, commands::source::run_scheduled_pass(work_of(s.f), 60, 1000));
    ASSERT_TRUE(s.synced(id, 2));
    ASSERT_TRUE(s.ended(id));
    EXPECT_EQ(s.f.status_of(id), "idle");
    // Compared with the rows noted before the damage: the pass has to bring back both deleted
    // files, not just reset the status.
    EXPECT_EQ(s.rows(id), whole);
    EXPECT_EQ(s.f.count(fmt::format("SELECT COUNT(*) FROM sources WHERE id = {} AND last_synced_at IS NOT NULL", id)),
              1);
}

// The scheduler's share pass: a share is taken once four periods have passed since its last sync.
TEST(ShareScheduler, SharePassEveryFourPeriods) {
    Share s;
    auto id = s.add();
    ASSERT_TRUE(s.synced(id));
    ASSERT_TRUE(s.ended(id));
    // Fixes the last sync at second 1000 so that the due time can be worked out exactly.
    s.f.exec(fmt::format("UPDATE sources SET last_synced_at = 1000 WHERE id = {}", id));
    s.f.exec("INSERT INTO sources (type, name, path, provider, account_id, sync_status, file_count, created_at) VALUES "
             "('network', 'Broken', 'x', 'mem', 'mem://broken', 'error', 0, 0)");
    struct Case {
        std::int64_t now;
        // With a period of 60 the share is due after 240 seconds. At 1239 one second is missing
        // and the count stays at the 1 of the first sync; at 1240 it is taken and the count
        // becomes 2.
        std::size_t completed;
    } cases[] = {{1000 + 4 * 60 - 1, 1}, {1000 + 4 * 60, 2}};
    for (const auto& c : cases) {
        support::block_on(s.f.runtime, commands::source::run_scheduled_pass(work_of(s.f), 60, c.now));
        // The events are read without waiting, which works because the pass returns after the
        // syncs it started have completed.
        auto lines = s.f.event_lines(id);
        EXPECT_EQ(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "cloud-sync-completed")), c.completed)
            << c.now;
    }
    EXPECT_EQ(s.f.status_of(id), "idle");
    // The Broken row was inserted right after the share, so it has the next id.
    EXPECT_EQ(s.f.status_of(id + 1), "error") << "a source in error waits for something else to reset it";
}

} // namespace
