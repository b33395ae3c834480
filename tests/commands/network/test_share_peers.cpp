// Shares through the command table against real servers on loopback: Apache
// with mod_dav and moto for S3, with the real secret store. The listing in
// the catalogue must equal the server's tree after the first and a later sync.

#include <gtest/gtest.h>

#include "cloud/credentials/credentials.hpp"
#include "commands/source/source_fixture.hpp"
#include "network/connector/upload_leftovers.hpp"
#include "network/s3/connector.hpp"
#include "network/s3/s3_peers.hpp"
#include "network/types/credential_key.hpp"
#include "network/webdav/connector.hpp"
#include "network/webdav/dav_peers.hpp"
#include "persistence/sources/sources.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace dav = quillmoor::testing::dav;

namespace {

// Holds a SourceFixture with the S3 and WebDAV connectors registered, so a test drives the same
// commands a client would and then compares the catalogue and the recorded events with what the
// server holds. A test calls add first, and the id it returns selects the source in the other
// helpers.
struct Peers {
    qmt::SourceFixture f;
    Peers() {
        f.connectors->register_connector(network::s3::make_s3_connector());
        network::webdav::register_webdav_connector(*f.connectors, f.cat.db(), f.runtime.blocking_pool().get_executor());
    }
    // Returns 0 both for an error and for a reply of another type than "success", such as
    // "alreadyExists". The second case raises no failure here, so callers have to assert that the
    // id is not 0.
    std::int64_t add(const support::json::Json& args) {
        auto out = f.invoke("add_network_source", args);
        EXPECT_TRUE(out) << out.error();
        if (!out || (*out)["type"] != "success") return 0;
        return (*out)["source"]["id"].get<std::int64_t>();
    }
    // `times` counts the source's completions since the start of the test, so a second sync is
    // awaited with 2. The event alone is not enough: the next command may be refused while the row
    // still says "syncing" or the run is still registered.
    bool sync_done(std::int64_t id, std::size_t times) {
        return f.wait_for_event("cloud-sync-completed", id, times) &&
               qmt::eventually([&] { return f.status_of(id) == "idle" && !f.network_runs->running(id); });
    }
    std::string files(std::int64_t id) {
        // The inner query orders the paths before they are joined with spaces, which lets a test
        // compare the whole tree with one string. COALESCE turns the NULL of a source without
        // files into an empty string.
        auto sql = fmt::format("SELECT COALESCE(group_concat(path, ' '), '') FROM (SELECT path FROM files "
                               "WHERE source_id = {} ORDER BY path)",
                               id);
        auto read =
            f.cat.db().with_connection_mut([&](persistence::Connection& c) { return c.query_value<std::string>(sql); });
        // A failed read gives "error", so it cannot pass for a source without files.
        return read ? *read : "error";
    }
    // "added updated deleted" of the source's last completed sync.
    std::string last_counts(std::int64_t id) {
        // Stays "none" if no sync of this source has completed; otherwise each later event
        // overwrites the earlier one, so the last sync wins.
        std::string counts = "none";
        for (const auto& event : f.sink->events())
            if (event.name == "cloud-sync-completed" && event.payload["sourceId"] == id)
                counts =
                    fmt::format("{} {} {}", event.payload["filesAdded"].get<int>(),
                                event.payload["filesUpdated"].get<int>(), event.payload["filesDeleted"].get<int>());
        return counts;
    }
    // The files processed that the source's progress events reported, in order.
    std::vector<int> progress(std::int64_t id) {
        std::vector<int> processed;
        for (const auto& event : f.sink->events())
            if (event.name == "cloud-sync-progress" && event.payload["sourceId"] == id)
                processed.push_back(event.payload["filesProcessed"].get<int>());
        return processed;
    }
    // Gives an empty string when the read fails, the source is absent or it has no key, which
    // remove_and_check rejects before it goes on.
    std::string credential_key(std::int64_t id) {
        auto source = persistence::sources::get_source(f.cat.db(), id);
        return source && *source && (*source)->network()->credential_key ? *(*source)->network()->credential_key : "";
    }
    // Removes the source and checks that no row and no secret is left.
    void remove_and_check(std::int64_t id) {
        // The key is read from the source's row, so it has to be fetched before that row is
        // removed.
        auto key = credential_key(id);
        ASSERT_FALSE(key.empty());
        // Without this the final check would also pass for a secret that was never stored.
        ASSERT_TRUE(cloud::credentials::get_secret_json(key));
        ASSERT_EQ(f.call("remove_source", qmt::id_args(id)), "null");
        // The rows are counted after the result event, as the command's reply alone is not taken
        // for the end of the removal.
        ASSERT_TRUE(f.wait_for_event("source-removal-result", id));
        EXPECT_EQ(f.count(fmt::format("SELECT COUNT(*) FROM files WHERE source_id = {}", id)), 0);
        EXPECT_EQ(f.count(fmt::format("SELECT COUNT(*) FROM folders WHERE source_id = {}", id)), 0);
        EXPECT_FALSE(cloud::credentials::get_secret_json(key));
    }
};

TEST(SharePeers, WebDavShareOnApache) {
    Peers p;
    dav::ShareDir dir;
    dav::write_file(dir.share(), "a.txt", "a");
    dav::write_file(dir.share(), "docs/b.txt", "b");
    dav::write_file(dir.share(), "docs/deep/c.txt", "c");
    dir.grant();
    dav::ApachePeer apache(dir);
    // Takes the password as a parameter so that the refused and the accepted attempt differ in
    // nothing else.
    auto config = [&](const char* password) {
        return support::json::Json{
            {"protocol", "webdav"},
            {"config", {{"server_url", apache.http_url()}, {"username", dav::USER}, {"allow_insecure", true}}},
            {"secrets", {{"password", password}}}};
    };
    auto wrong = p.f.invoke("test_network_connection", config("not it"));
    ASSERT_FALSE(wrong);
    // Compares the start of the message alone, leaving the detail after it free to vary.
    EXPECT_TRUE(wrong.error().starts_with("Authentication failed")) << wrong.error();

    auto id = p.add(config(dav::PASSWORD));
    ASSERT_NE(id, 0);
    ASSERT_TRUE(p.sync_done(id, 1));
    EXPECT_EQ(p.files(id), "/a.txt /docs/b.txt /docs/deep/c.txt");
    EXPECT_EQ(p.f.count("SELECT COUNT(*) FROM sources WHERE connector_config LIKE '%moor pass%'"), 0);
    // Browsing gives the direct children of a folder: "docs" is one subfolder, and b.txt and c.txt
    // below it must not appear among the root's files.
    auto root = p.f.invoke("get_folder_contents", {{"sourceId", id}, {"folderPath", "/"}});
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ((*root)["subfolders"], support::json::Json::parse(R"(["docs"])")) << root->dump();
    ASSERT_EQ((*root)["files"].size(), 1u) << root->dump();
    EXPECT_EQ((*root)["files"][0]["name"], "a.txt");

    // The progress figures compared next are running totals: 1 once a.txt is written, 3 once
    // docs/b.txt and docs/deep/c.txt have joined it.
    EXPECT_EQ(p.last_counts(id), "3 0 0");
    // The root's file is written (and counted) before the folders below are listed.
    EXPECT_EQ(p.progress(id), (std::vector<int>{1, 3}));

    // New, changed, deleted and moved files, deep and shallow; leftovers of
    // our uploads cut short, one of them being written right now.
    dav::write_file(dir.share(), "a.txt", "changed a");
    dav::write_file(dir.share(), "new.txt", "n");
    std::filesystem::remove_all(dir.share() / "docs/deep");
    // rename does not create the parent of its target, so the folder has to exist first.
    std::filesystem::create_directories(dir.share() / "moved");
    std::filesystem::rename(dir.share() / "docs/b.txt", dir.share() / "moved/b.txt");
    // No upload is registered for this path, so the sync treats it as abandoned and deletes it
    // from the share. The busy file below has the same suffix but is registered, so it stays on
    // disk; theirs.tmp lacks the suffix and is indexed like any other file.
    dav::write_file(dir.share(), "moved/part-062.bin.quillmoor-tmp", "half");
    dav::write_file(dir.share(), "busy.bin.quillmoor-tmp", "writing");
    dav::write_file(dir.share(), "theirs.tmp", "not ours");
    dir.grant();
    {
        // The registration lasts as long as this object, so the block must not close before
        // sync_done returns; otherwise the sync could find the busy file unregistered.
        network::connector::UploadInFlight writing(id, "/busy.bin.quillmoor-tmp");
        ASSERT_EQ(p.f.call("sync_source", qmt::id_args(id)), "null");
        ASSERT_TRUE(p.sync_done(id, 2));
    }
    EXPECT_EQ(p.files(id), "/a.txt /moved/b.txt /new.txt /theirs.tmp");
    // "changed a" is 9 bytes where the first version had 1. The counts that follow are 3 added
    // (new.txt, theirs.tmp, moved/b.txt), 1 updated (a.txt) and 2 deleted (docs/b.txt,
    // docs/deep/c.txt).
    EXPECT_EQ(p.f.count("SELECT size FROM files WHERE path = '/a.txt'"), 9);
    // The move is a deletion and an addition.
    EXPECT_EQ(p.last_counts(id), "3 1 2");
    EXPECT_FALSE(std::filesystem::exists(dir.share() / "moved/part-062.bin.quillmoor-tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir.share() / "busy.bin.quillmoor-tmp"));

    // A full listing of an unchanged share updates nothing.
    ASSERT_EQ(p.f.call("force_full_resync", qmt::id_args(id)).find("error"), std::string::npos);
    ASSERT_TRUE(p.sync_done(id, 3));
    // All three counts are 0 although every file was listed again, so being listed does not count
    // as an update.
    EXPECT_EQ(p.last_counts(id), "0 0 0");
    // Unchanged files are processed all the same: the progress counts them.
    EXPECT_EQ(p.progress(id).back(), 4);
    p.remove_and_check(id);
}

// A server that keeps a listing open with a byte now and then never runs
// into the read time-out: cancelling and removing must stop the request itself.
TEST(SharePeers, CancelAndRemovalReachAListingThatDrips) {
    Peers p;
    dav::ShareDir dir;
    dav::write_file(dir.share(), "docs/a.txt", "a");
    dav::FakePeer fake(dir.share());
    fake.faults(R"({"drip_listing": 1})");
    auto id = p.add({{"protocol", "webdav"},
                     {"config", {{"server_url", fake.url()}, {"username", dav::USER}, {"allow_insecure", true}}},
                     {"secrets", {{"password", dav::PASSWORD}}}});
    ASSERT_NE(id, 0);
    // Waits until the server is in the middle of the slow listing, so that the cancel meets a
    // request under way and not one still to be sent.
    ASSERT_TRUE(qmt::eventually([&] { return fake.request_log().find("DRIP") != std::string::npos; }));
    ASSERT_EQ(p.f.call("cancel_sync", qmt::id_args(id)), "true");
    ASSERT_TRUE(p.f.wait_for_event("cloud-sync-cancelled", id));
    // A first sync that never finished shows as failed, not as synchronised.
    ASSERT_TRUE(qmt::eventually([&] { return p.f.status_of(id) == "error" && !p.f.network_runs->running(id); }));
    // Polled because the server may notice the closed connection some time after the cancelled
    // event is out.
    EXPECT_TRUE(qmt::eventually([&] { return fake.request_log().find("LEFT") != std::string::npos; }))
        << "the listing request itself was dropped";

    // The fault is still set, so this second sync meets the same endless listing and the removal
    // has to stop it too.
    ASSERT_EQ(p.f.call("sync_source", qmt::id_args(id)), "null") << "nothing left over holds the source";
    ASSERT_EQ(p.f.call("remove_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(p.f.wait_for_event("source-removal-result", id));
    EXPECT_EQ(p.f.count(fmt::format("SELECT COUNT(*) FROM files WHERE source_id = {}", id)), 0);
    auto lines = p.f.event_lines(id);
    // Two syncs were started and neither could finish its listing, so no completion may be
    // reported.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "cloud-sync-completed"), 0);
}

TEST(SharePeers, S3BucketOnMoto) {
    Peers p;
    auto moto = qmt::PeerProcess::moto();
    auto ctx = qmt::s3_context(moto->port(), "share-bucket");
    // An empty key addresses the bucket itself: this PUT creates it and has to come before the
    // objects.
    ASSERT_EQ(qmt::signed_request(p.f.runtime, ctx, "PUT", "").status, 200);
    for (const char* key : {"a.txt", "docs/b.txt", "docs/deep/c.txt"})
        ASSERT_EQ(qmt::signed_request(p.f.runtime, ctx, "PUT", key, "x").status, 200);

    auto id = p.add({{"protocol", "s3"}, {"config", ctx.config}, {"secrets", ctx.secrets}, {"name", "Bucket"}});
    ASSERT_NE(id, 0);
    ASSERT_TRUE(p.sync_done(id, 1));
    // The object keys have no leading slash; the catalogue's paths do, so "docs/b.txt" is stored
    // as "/docs/b.txt".
    EXPECT_EQ(p.files(id), "/a.txt /docs/b.txt /docs/deep/c.txt");

    // S3 answers a successful DELETE with 204, unlike the 200 of a PUT.
    ASSERT_EQ(qmt::signed_request(p.f.runtime, ctx, "DELETE", "docs/deep/c.txt").status, 204);
    ASSERT_EQ(qmt::signed_request(p.f.runtime, ctx, "PUT", "new.txt", "n").status, 200);
    ASSERT_EQ(qmt::signed_request(p.f.runtime, ctx, "PUT", "a.txt", "longer").status, 200);
    ASSERT_EQ(p.f.call("force_full_resync", qmt::id_args(id)).find("error"), std::string::npos);
    ASSERT_TRUE(p.sync_done(id, 2));
    EXPECT_EQ(p.files(id), "/a.txt /docs/b.txt /new.txt");
    // "longer" is 6 bytes, replacing the single byte of "x".
    EXPECT_EQ(p.f.count("SELECT size FROM files WHERE path = '/a.txt'"), 6);
    p.remove_and_check(id);
}

} // namespace
