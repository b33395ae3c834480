/*
 * Exercises adding, reading, changing and deleting sources against a temporary catalogue. Most
 * tests write through the store functions and read back through the lookups; they use raw SQL on
 * the writer connection to see a column's stored form or to make rows the insert functions would
 * not. Lookups answer in two layers, a failed read outside and an empty optional for no match
 * inside, so checks often look at both. The catalogue is the only state shared between calls, and
 * several tests depend on the order of updates, because a finished sync also changes the status.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/log_capture.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/sources/write.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace sources = quillmoor::persistence::sources;
using models::source::CloudProvider;
using models::source::Source;
using models::source::SyncStatus;
using persistence::Connection;
using support::json::Json;

namespace {

// Comparing the serialised text covers every field that to_json writes in one check, and a
// mismatch prints both sides in full. The ordered type keeps keys in the order they were written.
std::string json_of(const Source& source) {
    support::json::OrderedJson j;
    to_json(j, source);
    return j.dump();
}

// Records a failed read and a missing row as separate test failures, then returns a default Source
// so that the helper itself does not dereference an empty result.
Source must_get(const persistence::store::Database& db, std::int64_t id) {
    auto found = sources::get_source(db, id);
    EXPECT_TRUE(found) << found.error();
    EXPECT_TRUE(found && *found) << "no source " << id;
    return found && *found ? **found : Source{};
}

// Runs a query for one value and returns it as text: NULL becomes "NULL" and an integer its
// decimal digits, so a COUNT(*) of one row is compared with "1". It shows how a value is stored,
// which the Source objects hide.
std::string column_text(qmt::TempCatalogue& cat, const std::string& sql) {
    std::string out;
    on_writer(cat, [&](Connection& c) {
        auto v = c.query_value<persistence::SqlValue>(sql);
        ASSERT_TRUE(v) << v.error().display();
        if (v->is_null())
            out = "NULL";
        else if (auto* text = std::get_if<std::string>(&v->storage()))
            out = *text;
        else if (auto* n = std::get_if<std::int64_t>(&v->storage()))
            out = std::to_string(*n);
    });
    return out;
}

// Only the account id varies, because it must be unique in the catalogue. A test that passes an id
// already in use does so to provoke the refusal.
sources::NewNetworkSource share(std::string account_id) {
    return {"Team share",
            "webdav",
            std::move(account_id),
            "https://dav.example/team",
            Json{{"baseUrl", "https://dav.example"}, {"path", "/team"}},
            "network:team"};
}

} // namespace

// What an insert answers is what the catalogue gives back later, field for field.
TEST(SourceStore, EachKindReadsBackAsInserted) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    std::vector<Source> inserted;
    // ASSERT_TRUE leaves only this lambda when an insert fails; the test itself runs on to the
    // next add.
    auto add = [&](sources::MessageResult<Source> s) {
        ASSERT_TRUE(s) << s.error();
        inserted.push_back(*s);
    };
    add(sources::insert_local_source(db, "Photos", "/home/a/Photos", {"*.tmp", "build/"}));
    add(sources::insert_local_source(db, "Music", "/home/a/Music/", {}));
    add(sources::insert_cloud_source(db, "Work drive", CloudProvider::OneDrive, "od-1", "a@work.example"));
    add(sources::insert_cloud_source(db, "Box", CloudProvider::Dropbox, "dbx-1", std::nullopt));
    add(sources::insert_network_source(db, share("dav://dav.example/team")));
    // Stops the test when an insert failed, before the fixed indexes 0 to 4 are used below.
    ASSERT_EQ(inserted.size(), 5u);

    // Reads each source afresh, so defaults filled in on insertion must agree with those in the
    // stored row.
    for (const auto& want : inserted) {
        auto got = must_get(db, want.id);
        EXPECT_EQ(json_of(got), json_of(want));
        EXPECT_EQ(got.sync_status, SyncStatus::Idle);
        EXPECT_EQ(got.file_count, 0);
        EXPECT_FALSE(got.last_synced_at);
    }
    EXPECT_EQ(inserted[0].local()->path, "/home/a/Photos");
    EXPECT_EQ(inserted[1].local()->path, "/home/a/Music/"); // stored as given
    EXPECT_EQ(inserted[3].cloud()->provider, CloudProvider::Dropbox);
    EXPECT_FALSE(inserted[3].cloud()->email);

    auto net = must_get(db, inserted[4].id);
    ASSERT_TRUE(net.network());
    EXPECT_EQ(net.network()->protocol, "webdav");
    EXPECT_EQ(net.network()->display_endpoint, "https://dav.example/team");
    EXPECT_EQ(net.network()->account_id, "dav://dav.example/team");
    // share("x") differs from the inserted share in its account id alone, so its settings serve as
    // the expected value.
    EXPECT_EQ(net.network()->connector_config, share("x").connector_config);
    EXPECT_EQ(net.network()->credential_key, "network:team");
    EXPECT_FALSE(net.network()->delta_token);

    // An empty pattern list is stored as NULL, not as "[]"; a filled one is stored as a compact
    // JSON array.
    EXPECT_EQ(column_text(cat, "SELECT ignore_patterns FROM sources WHERE name = 'Music'"), "NULL");
    EXPECT_EQ(column_text(cat, "SELECT ignore_patterns FROM sources WHERE name = 'Photos'"), R"(["*.tmp","build/"])");
    EXPECT_EQ(column_text(cat, "SELECT sync_status FROM sources WHERE name = 'Photos'"), "idle");
}

TEST(SourceStore, DuplicateAccountIsRefusedAndNothingIsAdded) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    ASSERT_TRUE(sources::insert_cloud_source(db, "One", CloudProvider::Dropbox, "acct", std::nullopt));
    // Same account but another provider: account ids are unique across the whole table, not per
    // provider. The network share below is refused for the same reason, although it is another
    // kind of source.
    auto again = sources::insert_cloud_source(db, "Two", CloudProvider::OneDrive, "acct", std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("UNIQUE constraint failed: sources.account_id"), std::string::npos) << again.error();
    auto dup_share = sources::insert_network_source(db, share("acct"));
    EXPECT_FALSE(dup_share);
    EXPECT_EQ(sources::get_sources(db)->size(), 1u);
}

// Settings that cannot be written as JSON write nothing.
TEST(SourceStore, UnwritableSettingsWriteNothing) {
    qmt::TempCatalogue cat;
    auto unwritable = share("dav://x");
    // The bytes 0xff and 0xfe never occur in valid UTF-8. The Json value accepts them when it is
    // built, so the trouble must come back from the insert as an error value, with no row left
    // behind.
    unwritable.connector_config = Json{{"path", std::string("\xff\xfe")}};
    auto added = sources::insert_network_source(cat.db(), unwritable);
    ASSERT_FALSE(added);
    EXPECT_NE(added.error().find("UTF-8"), std::string::npos) << added.error();
    EXPECT_TRUE(sources::get_sources(cat.db())->empty());
}

TEST(SourceStore, ListingLeavesOutDisconnectedAndSortsByNameCaseBlind) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    // Inserted as zeta, Alpha, beta so that a listing in row order could not pass for a sorted
    // one.
    auto zeta = *sources::insert_local_source(db, "zeta", "/z", {});
    auto alpha = *sources::insert_cloud_source(db, "Alpha", CloudProvider::Dropbox, "a1", std::nullopt);
    auto beta = *sources::insert_local_source(db, "beta", "/b", {});
    auto gone = *sources::insert_cloud_source(db, "Gone", CloudProvider::OneDrive, "g1", std::nullopt);
    ASSERT_TRUE(sources::update_source_sync_status(db, gone.id, SyncStatus::Disconnected, std::nullopt));
    // A source being removed stays in the list; of the two statuses set here only Disconnected
    // hides one.
    ASSERT_TRUE(sources::update_source_sync_status(db, beta.id, SyncStatus::Removing, std::nullopt));

    auto listed = sources::get_sources(db);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::int64_t> ids;
    for (const auto& s : *listed) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{alpha.id, beta.id, zeta.id}));

    // Lookups still find a disconnected source.
    EXPECT_TRUE(*sources::get_source(db, gone.id));
    auto by_account = sources::get_source_by_account_id(db, "g1");
    ASSERT_TRUE(by_account && *by_account);
    EXPECT_EQ((*by_account)->id, gone.id);
}

TEST(SourceStore, OneUnreadableRowFailsTheListing) {
    qmt::TempCatalogue cat;
    ASSERT_TRUE(sources::insert_local_source(cat.db(), "ok", "/ok", {}));
    on_writer(cat, [](Connection& c) {
        // A network row with a NULL path cannot be turned into a Source. Raw SQL is needed because
        // the insert function takes an endpoint.
        ASSERT_TRUE(c.execute("INSERT INTO sources (type, name, path, provider, account_id, created_at) "
                              "VALUES ('network', 'bad', NULL, 'webdav', 'x', 0)"));
    });
    auto listed = sources::get_sources(cat.db());
    ASSERT_FALSE(listed);
    // The listing gives no partial result: the good row "ok" is lost with the bad one, and the
    // error names the column at fault. This differs from a row of an unknown kind, which is
    // skipped and logged.
    EXPECT_EQ(listed.error(), "Invalid column type Null at index: 3, name: path");
}

TEST(SourceStore, LookupsByPathAccountAndRemoteId) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto local = *sources::insert_local_source(db, "Docs", "/home/a/Docs", {});
    // The account id is deliberately the same text as the local path, so a lookup by path that
    // also looked at account ids could pick the wrong source.
    auto cloud = *sources::insert_cloud_source(db, "Drive", CloudProvider::OneDrive, "/home/a/Docs", std::nullopt);
    on_writer(cat, [&](Connection& c) {
        // A remote id belongs to a file row, so the lookup has to go from the file to the source
        // that owns it.
        ASSERT_TRUE(c.execute("INSERT INTO files (source_id, name, path, size, modified_at, remote_id) "
                              "VALUES (?1, 'a', '/a', 1, 0, 'rid-1')",
                              cloud.id));
    });
    struct Case {
        const char* path;
        // The path is compared exactly as stored: a closing slash or a different case finds
        // nothing, and that is an empty answer, not an error.
        std::optional<std::int64_t> found;
    } cases[] = {{"/home/a/Docs", local.id}, {"/home/a/Docs/", std::nullopt}, {"/home/a/docs", std::nullopt}};
    for (const auto& c : cases) {
        auto got = sources::get_source_by_path(db, c.path);
        ASSERT_TRUE(got) << got.error();
        // Reducing the answer to an optional id lets one comparison catch a wrong source, a
        // missing one and an unexpected one.
        EXPECT_EQ(*got ? std::optional((*got)->id) : std::nullopt, c.found) << c.path;
    }
    auto by_remote = sources::get_source_by_remote_id(db, "rid-1");
    ASSERT_TRUE(by_remote && *by_remote);
    EXPECT_EQ((*by_remote)->id, cloud.id);
    EXPECT_FALSE(*sources::get_source_by_remote_id(db, "rid-2"));
    EXPECT_FALSE(*sources::get_source_by_account_id(db, "nobody"));
    EXPECT_FALSE(*sources::get_source(db, 999));
}

TEST(SourceStore, OnlyANetworkRowIsANetworkSource) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto local = *sources::insert_local_source(db, "Docs", "/home/a/Docs", {});
    auto cloud = *sources::insert_cloud_source(db, "Drive", CloudProvider::Dropbox, "/home/a/Drive", std::nullopt);
    on_writer(cat, [](Connection& c) {
        // This row is given no path, and the check must still recognise it from its type.
        ASSERT_TRUE(c.execute("INSERT INTO sources (id, type, name, provider, account_id, created_at) "
                              "VALUES (77, 'network', 'Share', 'webdav', 's', 0)"));
    });
    struct Case {
        std::int64_t id;
        // An id that does not exist, such as 999, answers false and not an error, so false alone
        // does not prove that the source exists.
        bool network;
    } cases[] = {{77, true}, {local.id, false}, {cloud.id, false}, {999, false}};
    for (const auto& c : cases) {
        auto got = sources::is_network_source(db, c.id);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.network) << c.id;
    }
}

// Which updates report a missing id and which succeed anyway.
TEST(SourceStore, UpdatesOfAMissingSource) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    const std::int64_t missing = 42;
    // Requires the exact message, so that some other failure does not count as a missing source.
    auto not_found = [](const sources::MessageResult<void>& r) { return !r && r.error() == "Source not found"; };
    EXPECT_TRUE(not_found(sources::update_source_name(db, missing, "x")));
    EXPECT_TRUE(not_found(sources::update_source_ignore_patterns(db, missing, {"a"})));
    EXPECT_TRUE(not_found(sources::update_source_sync_status(db, missing, SyncStatus::Error, "boom")));
    EXPECT_TRUE(not_found(sources::update_source_delta_token_after_sync(db, missing, "t")));
    EXPECT_TRUE(not_found(sources::delete_source(db, missing)));
    // These two updates succeed even when no row has the id. A caller cannot take their success as
    // proof that the source is still there.
    EXPECT_TRUE(sources::update_source_delta_token(db, missing, "t"));
    EXPECT_TRUE(sources::update_network_source_config(db, missing, "n", Json::object(), std::nullopt));
}

TEST(SourceStore, UpdatesChangeTheirColumns) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto local = *sources::insert_local_source(db, "Old", "/o", {"*.a"});
    auto net = *sources::insert_network_source(db, share("dav://n"));

    ASSERT_TRUE(sources::update_source_name(db, local.id, "New"));
    // An empty list clears the patterns given at insertion and puts the column back to NULL, the
    // same form an insert without patterns leaves.
    ASSERT_TRUE(sources::update_source_ignore_patterns(db, local.id, {}));
    auto got = must_get(db, local.id);
    EXPECT_EQ(got.name, "New");
    EXPECT_TRUE(got.ignore_patterns.empty());
    EXPECT_EQ(column_text(cat, "SELECT ignore_patterns FROM sources WHERE name = 'New'"), "NULL");

    // The settings are replaced as a whole, not merged: only "k" remains. Passing no credential
    // key likewise clears the stored "network:team" instead of keeping it.
    ASSERT_TRUE(sources::update_network_source_config(db, net.id, "Renamed", Json{{"k", 1}}, std::nullopt));
    auto n = must_get(db, net.id);
    EXPECT_EQ(n.name, "Renamed");
    EXPECT_EQ(n.network()->connector_config, (Json{{"k", 1}}));
    EXPECT_FALSE(n.network()->credential_key);

    // The status is set to Syncing first so that the Idle seen further down can only come from the
    // after-sync update.
    ASSERT_TRUE(sources::update_source_sync_status(db, net.id, SyncStatus::Syncing, std::nullopt));
    ASSERT_TRUE(sources::update_source_delta_token(db, net.id, "cursor-1"));
    EXPECT_EQ(must_get(db, net.id).network()->delta_token, "cursor-1");
    // Unlike the plain token update, this one closes a sync: it stores the cursor, sets the status
    // to Idle and stamps last_synced_at.
    ASSERT_TRUE(sources::update_source_delta_token_after_sync(db, net.id, "cursor-2"));
    n = must_get(db, net.id);
    EXPECT_EQ(n.network()->delta_token, "cursor-2");
    EXPECT_EQ(n.sync_status, SyncStatus::Idle);
    EXPECT_TRUE(n.last_synced_at && *n.last_synced_at > 0);
    // Passing no token clears the cursor.
    ASSERT_TRUE(sources::update_source_delta_token(db, net.id, std::nullopt));
    EXPECT_FALSE(must_get(db, net.id).network()->delta_token);
}

TEST(SourceStore, StaleSyncingSourcesAreResetWithTheirCursor) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    std::vector<Source> clouds;
    for (const char* account : {"s1", "s2", "e1"})
        clouds.push_back(*sources::insert_cloud_source(db, account, CloudProvider::Dropbox, account, std::nullopt));
    // Gives s1 one complete run. The reset later uses that history to tell s1 from s2, which has
    // never finished a sync.
    ASSERT_TRUE(sources::update_source_delta_token_after_sync(db, clouds[0].id, "cur"));
    // All three get a cursor, so the reset must be seen to clear two of them and to keep the
    // third.
    for (const auto& s : clouds) ASSERT_TRUE(sources::update_source_delta_token(db, s.id, "cur"));
    // The statuses are set after the finished sync above, which would otherwise turn s1 back to
    // Idle and take it out of the reset.
    ASSERT_TRUE(sources::update_source_sync_status(db, clouds[0].id, SyncStatus::Syncing, std::nullopt));
    ASSERT_TRUE(sources::update_source_sync_status(db, clouds[1].id, SyncStatus::Syncing, std::nullopt));
    ASSERT_TRUE(sources::update_source_sync_status(db, clouds[2].id, SyncStatus::Error, std::nullopt));

    auto reset = sources::reset_stale_syncing_sources(db);
    ASSERT_TRUE(reset) << reset.error();
    // Counts s1 and s2. The third source is in Error, not Syncing, so it keeps both its status and
    // its cursor.
    EXPECT_EQ(*reset, 2);
    // A first run cut short is shown as failed, one after an earlier
    // complete run as idle; both start again from nothing.
    for (auto [i, status] : {std::pair{0, SyncStatus::Idle}, std::pair{1, SyncStatus::Error}}) {
        auto s = must_get(db, clouds[i].id);
        EXPECT_EQ(s.sync_status, status) << i;
        EXPECT_FALSE(s.cloud()->delta_token);
    }
    auto kept = must_get(db, clouds[2].id);
    EXPECT_EQ(kept.sync_status, SyncStatus::Error);
    EXPECT_EQ(kept.cloud()->delta_token, "cur");
    // The first reset left nothing in Syncing, so repeating it changes no source.
    EXPECT_EQ(*sources::reset_stale_syncing_sources(db), 0);
}

// Emptying before a re-index takes files (and with them their tags) but
// leaves the folder rows; deleting the source takes everything.
TEST(SourceStore, EmptyingAndDeletingASource) {
    qmt::TempCatalogue cat;
    auto& db = cat.db();
    auto src = *sources::insert_local_source(db, "Docs", "/d", {});
    auto other = *sources::insert_local_source(db, "Other", "/o", {});
    on_writer(cat, [&](Connection& c) {
        // File 2 is an entry inside the archive that is file 1, so emptying has to cope with files
        // that refer to each other. The counts are set by hand to match the rows, 2 for Docs and 1
        // for Other. Tag 1 sits on one file of each source.
        ASSERT_TRUE(c.execute_batch(fmt::format(
            "INSERT INTO files (id, source_id, name, path, size, modified_at, archive_id) VALUES "
            "(1, {0}, 'a.zip', '/d/a.zip', 1, 0, NULL), (2, {0}, 'm', '/d/a.zip/m', 1, 0, 1), "
            "(3, {1}, 'o', '/o/o', 1, 0, NULL);"
            "UPDATE sources SET file_count = 2 WHERE id = {0}; UPDATE sources SET file_count = 1 WHERE id = {1};"
            "INSERT INTO folders (source_id, path, name, created_at) VALUES ({0}, '/d/sub', 'sub', 0);"
            "INSERT INTO tags (id, name, created_at) VALUES (1, 't', 0);"
            "INSERT INTO file_tags (file_id, tag_id, created_at) VALUES (1, 1, 0), (3, 1, 0);",
            src.id, other.id)));
    });
    ASSERT_TRUE(sources::delete_all_files_for_source(db, src.id));
    on_writer(cat, [&](Connection& c) { EXPECT_TRUE(qmt::file_count_mismatches(c).empty()); });
    // Emptying brings the stored count from 2 to 0 and must leave the other source's 1 alone.
    EXPECT_EQ(*sources::cached_file_count(db, src.id), 0);
    EXPECT_EQ(*sources::cached_file_count(db, other.id), 1);
    EXPECT_EQ(column_text(cat, "SELECT COUNT(*) FROM folders"), "1");
    // Of the two tag assignments only that of file 3, in the other source, is left.
    EXPECT_EQ(column_text(cat, "SELECT COUNT(*) FROM file_tags"), "1");

    // A source without files is set to 0 too.
    ASSERT_TRUE(sources::delete_all_files_for_source(db, src.id));
    ASSERT_TRUE(sources::delete_source(db, src.id));
    EXPECT_FALSE(*sources::get_source(db, src.id));
    EXPECT_EQ(column_text(cat, "SELECT COUNT(*) FROM folders"), "0");
    // A missing source gives a "no rows" error and not 0, so it can be told from a source that is
    // merely empty.
    auto missing = sources::cached_file_count(db, src.id);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_no_rows());
}

// The error goes to the log; a password or a signed query in it must not.
TEST(SourceStore, SyncErrorIsLoggedWithoutUrlSecrets) {
    qmt::TempCatalogue cat;
    auto net = *sources::insert_network_source(cat.db(), share("dav://s"));
    // The capture has to exist before the update, since the message is written during that call.
    qmt::LogCapture log("quillmoor_lib::persistence::store");
    ASSERT_TRUE(sources::update_source_sync_status(cat.db(), net.id, SyncStatus::Error,
                                                   "PROPFIND https://me:pw@dav.example/team?sig=abc failed"));
    // The user part and the query are replaced separately, while host and path stay readable so
    // the message is still useful.
    EXPECT_EQ(log.count_containing("PROPFIND https://<redacted>@dav.example/team?<redacted> failed"), 1u);
    EXPECT_EQ(log.count_containing("pw@"), 0u);
    EXPECT_EQ(log.count_containing("sig=abc"), 0u);
}

// A later version may add kinds of sources: the ones this version knows still
// list, and the others are named in the log.
TEST(SourceStore, SourcesOfAnUnknownKindAreLeftOutOfTheListAndNamed) {
    qmt::TempCatalogue cat;
    ASSERT_TRUE(sources::insert_local_source(cat.db(), "Docs", "/docs", {}));
    // The table's check constraint refuses the type 'smb', so checking is switched off for this
    // one insert and back on in the same batch, before the connection is used again.
    on_writer(cat, [](Connection& c) {
        ASSERT_TRUE(c.execute_batch("PRAGMA ignore_check_constraints = ON;"
                                    "INSERT INTO sources (type, name, created_at) VALUES ('smb', 'Office', 0);"
                                    "PRAGMA ignore_check_constraints = OFF"));
    });
    qmt::LogCapture log("quillmoor_lib::persistence::sources");
    auto listed = sources::get_sources(cat.db());
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "Docs");
    // The row is the second one inserted, hence id 2. The message must carry the id, the name and
    // the unknown type, as the source appears nowhere in the list.
    EXPECT_EQ(log.count_containing("Source 2 \"Office\" is of a kind this version does not know (smb)"), 1u);
}
