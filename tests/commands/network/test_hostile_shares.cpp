// Share synchronisation through the command table against the scripted
// WebDAV fake answering as a broken or hostile server would: what the
// catalogue held must survive every answer that cannot be read as a whole.

#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>

#include "commands/source/source_fixture.hpp"
#include "network/webdav/connector.hpp"
#include "network/webdav/dav_peers.hpp"
#include "persistence/files/writes.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace dav = quillmoor::testing::dav;

namespace {

std::string response(const std::string& href, const std::string& status = "HTTP/1.1 200 OK", bool collection = false) {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" +
           (collection ? "<D:collection/>" : "") + "</D:resourcetype><D:getcontentlength>1</D:getcontentlength>" +
           "</D:prop><D:status>" + status + "</D:status></D:propstat></D:response>";
}

std::string multistatus(const std::string& responses) {
    return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)" + responses + "</D:multistatus>";
}

// {"script": {path: {"body": body, ...extra}}} as the fake's switch.
std::string script(const std::string& path, const std::string& body, const std::string& extra = "") {
    support::json::Json answer = {{"body", body}};
    if (!extra.empty()) answer.update(support::json::Json::parse(extra));
    return support::json::Json{{"script", {{path, answer}}}}.dump();
}

std::size_t occurrences(const qmt::RecordingEmitter& sink, std::string_view name) {
    auto names = sink.names();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

struct HostileShare : ::testing::Test {
    qmt::SourceFixture f;
    dav::ShareDir dir;
    std::unique_ptr<dav::FakePeer> fake;
    std::int64_t id = 0;

    void SetUp() override {
        network::webdav::register_webdav_connector(*f.connectors, f.cat.db(), f.runtime.blocking_pool().get_executor());
    }
    void start(const std::vector<std::string>& files) {
        for (const auto& file : files) dav::write_file(dir.share(), file, "x");
        fake = std::make_unique<dav::FakePeer>(dir.share());
        support::json::Json args = {
            {"protocol", "webdav"},
            {"config", {{"server_url", fake->url()}, {"username", dav::USER}, {"allow_insecure", true}}},
            {"secrets", {{"password", dav::PASSWORD}}}};
        auto out = f.invoke("add_network_source", args);
        ASSERT_TRUE(out && (*out)["type"] == "success") << (out ? out->dump() : out.error());
        id = (*out)["source"]["id"].get<std::int64_t>();
        ASSERT_TRUE(f.wait_for_event("cloud-sync-completed", id));
        ASSERT_TRUE(idle());
    }
    bool idle() {
        return qmt::eventually([&] { return f.status_of(id) != "syncing" && !f.network_runs->running(id); });
    }
    // "path#id" of every file row, in path order.
    std::string rows() {
        auto sql = fmt::format("SELECT COALESCE(group_concat(path || '#' || id, ' '), '') FROM (SELECT path, id FROM "
                               "files WHERE source_id = {} ORDER BY path)",
                               id);
        auto read =
            f.cat.db().with_connection_mut([&](persistence::Connection& c) { return c.query_value<std::string>(sql); });
        return read ? *read : "error";
    }
    // Syncs again; true when the run completed, false when it failed.
    bool sync_again(std::size_t nth) {
        EXPECT_EQ(f.call("sync_source", qmt::id_args(id)), "null");
        bool settled = qmt::eventually([&] {
            return occurrences(*f.sink, "cloud-sync-completed") >= nth || occurrences(*f.sink, "cloud-sync-error") >= 1;
        });
        EXPECT_TRUE(settled && idle());
        return occurrences(*f.sink, "cloud-sync-error") == 0;
    }
};

// A root listing that could not be read as a whole is no word that its
// children are gone: the run fails and every row keeps its id.
TEST_F(HostileShare, UnreadableRootListingsFailAndKeepEveryRow) {
    const std::string self = response("/dav/", "HTTP/1.1 200 OK", true);
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"only the root's own entry", multistatus(self)},
        {"children under another base",
         multistatus(self + response("/elsewhere/a.txt") + response("/elsewhere/docs/", "HTTP/1.1 200 OK", true))},
        {"children only in failed propstats",
         multistatus(self + response("/dav/a.txt", "HTTP/1.1 500 Internal Server Error") +
                     response("/dav/docs/", "HTTP/1.1 500 Internal Server Error", true))},
        {"children that are not the root's", multistatus(self + response("/dav/docs/b.txt"))},
    };
    start({"a.txt", "docs/b.txt"});
    const std::string before = rows();
    ASSERT_EQ(before.find("/a.txt#"), 0u) << before;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.sink->clear();
        fake->faults(script("/dav/", c.body));
        EXPECT_FALSE(sync_again(1));
        EXPECT_EQ(rows(), before);
    }
    fake->faults("{}");
    f.sink->clear();
    EXPECT_TRUE(sync_again(1));
    EXPECT_EQ(rows(), before) << "the same rows, not new ones";
}

// The page reads the sources when a failure is announced: by then the run's
// end is stored, so the row cannot go back to "syncing".
TEST_F(HostileShare, AFailedRunIsStoredBeforeItIsAnnounced) {
    start({"a.txt"});
    std::mutex seen_mutex;
    std::vector<std::string> stored_when_announced;
    f.sink->on_emit([&](const qmt::RecordingEmitter::Event& event) {
        if (event.name != "cloud-sync-error") return;
        auto status = f.status_of(id);
        std::lock_guard lock(seen_mutex);
        stored_when_announced.push_back(status);
    });
    f.sink->clear();
    fake->faults(script("/dav/", multistatus(response("/elsewhere/a.txt"))));
    EXPECT_FALSE(sync_again(1));
    f.sink->on_emit({});
    std::lock_guard lock(seen_mutex);
    ASSERT_FALSE(stored_when_announced.empty());
    for (const auto& status : stored_when_announced) EXPECT_EQ(status, "error");
}

// Rows a copy writes while a run waits for a listing are not that listing's
// to remove; rows that were stale before the run still go.
TEST_F(HostileShare, RowsWrittenDuringASyncOutliveIt) {
    start({"sub/kept.txt", "sub/stale.txt"});
    std::filesystem::remove(dir.share() / "sub/stale.txt");
    const std::string held =
        multistatus(response("/dav/sub/", "HTTP/1.1 200 OK", true) + response("/dav/sub/kept.txt"));
    fake->faults(script("/dav/sub/", held, R"({"hold": true})"));
    f.sink->clear();
    // The first sync listed the folder too: wait for this run's listing of it.
    auto sub_listings = [&] {
        const std::string log = fake->request_log(), wanted = "\"/dav/sub/\"";
        std::size_t count = 0;
        for (auto at = log.find(wanted); at != std::string::npos; at = log.find(wanted, at + 1)) ++count;
        return count;
    };
    const std::size_t listed_before = sub_listings();
    EXPECT_EQ(f.call("sync_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(qmt::eventually([&] { return sub_listings() > listed_before; }));
    dav::write_file(dir.share(), "sub/copied.txt", "c");
    ASSERT_TRUE(persistence::files::insert_cloud_file(f.cat.db(), id, "/sub/copied.txt", "copied.txt",
                                                      "/sub/copied.txt", 1, std::nullopt, std::nullopt));
    fake->release();
    ASSERT_TRUE(f.wait_for_event("cloud-sync-completed", id));
    ASSERT_TRUE(idle());
    std::string after = rows();
    EXPECT_NE(after.find("/sub/copied.txt#"), std::string::npos) << after;
    EXPECT_NE(after.find("/sub/kept.txt#"), std::string::npos) << after;
    EXPECT_EQ(after.find("/sub/stale.txt"), std::string::npos) << after;
}

// A rename through the program while a run waits for its listing updates the
// row in place: the listing that predates it does not remove the row, and
// the row keeps its id and its tag through that run and the next.
TEST_F(HostileShare, ARenameDuringASyncKeepsTheRowItsIdAndItsTag) {
    start({"sub/a.txt"});
    const std::int64_t file =
        f.count(fmt::format("SELECT id FROM files WHERE source_id = {} AND path = '/sub/a.txt'", id));
    ASSERT_EQ(f.call("create_tag", R"({"name": "keep"})").find("error"), std::string::npos);
    const std::int64_t tag = f.count("SELECT id FROM tags WHERE name = 'keep'");
    ASSERT_EQ(f.call("apply_tags", fmt::format(R"({{"fileIds": [{}], "tagIds": [{}]}})", file, tag)), "null");

    const std::string held = multistatus(response("/dav/sub/", "HTTP/1.1 200 OK", true) + response("/dav/sub/a.txt"));
    fake->faults(script("/dav/sub/", held, R"({"hold": true})"));
    f.sink->clear();
    EXPECT_EQ(f.call("sync_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(qmt::eventually([&] { return fake->request_log().find("\"/dav/sub/\"") != std::string::npos; }));
    auto renamed = f.invoke("rename_file", {{"fileId", file}, {"newName", "b.txt"}});
    ASSERT_TRUE(renamed && (*renamed)["type"] == "success") << (renamed ? renamed->dump() : renamed.error());
    fake->release();
    ASSERT_TRUE(f.wait_for_event("cloud-sync-completed", id));
    ASSERT_TRUE(idle());
    const std::string tagged =
        fmt::format("SELECT COUNT(*) FROM file_tags WHERE file_id = {} AND tag_id = {}", file, tag);
    EXPECT_NE(rows().find("/sub/b.txt#" + std::to_string(file)), std::string::npos) << rows();
    EXPECT_EQ(f.count(tagged), 1);

    fake->faults("{}");
    f.sink->clear();
    EXPECT_TRUE(sync_again(1));
    EXPECT_EQ(rows(), "/sub/b.txt#" + std::to_string(file)) << "the share's one file, as the same row";
    EXPECT_EQ(f.count(tagged), 1);
}

} // namespace
