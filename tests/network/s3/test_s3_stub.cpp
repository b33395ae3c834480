// The connector against our canned S3 for what moto does not do: S3's page
// cap and batch limit, its refusals, and failures part-way through a copy.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/log_capture.hpp"
#include "helpers/temp_dir.hpp"
#include "network/retry/retry.hpp"
#include "network/transport/build_client.hpp"
#include "s3_peers.hpp"
#include "support/json.hpp"

namespace quillmoor::network::s3 {
namespace {

using Json = support::json::Json;
using Lines = std::vector<std::string>;
using testing::run;

// One stub process serves the whole suite and is steered over its /_stub routes: a test sets the
// keys, plants faults, runs the connector and then reads back the keys or the request log. That
// state lives in the process and not in the fixture, so every test starts with a reset.
class S3OnStub : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_runtime = std::make_unique<support::Runtime>(2, 1);
        s_stub = testing::PeerProcess::s3_stub();
    }
    static void TearDownTestSuite() {
        s_stub.reset();
        s_runtime.reset();
    }
    void SetUp() override { call("POST", "/_stub/reset"); }

    std::string call(const std::string& method, const std::string& route, std::string body = "") {
        return testing::control(*s_runtime, method, s_stub->url(route), std::move(body));
    }
    void hold(const Lines& keys) { call("PUT", "/_stub/keys", Json(keys).dump()); }
    // The stub lists its keys in key order, not in the order they were stored, so expected lists
    // must be written sorted.
    Lines held() { return Json::parse(call("GET", "/_stub/keys")).get<Lines>(); }
    // Takes an array of objects. Each names the operation it applies to in "op" and the failure in
    // "kind", with further fields such as "nth" or "retry_after" for some kinds.
    void fault(Json faults) { call("POST", "/_stub/faults", faults.dump()); }
    // Control calls do not show up in this log, which is what lets tests compare its size with the
    // number of S3 requests.
    Json requests() { return Json::parse(call("GET", "/_stub/log")); }

    template <class T> T go(asio::awaitable<T> task) { return run(*s_runtime, std::move(task)); }

    Lines sweep() {
        Lines out;
        std::optional<std::string> cursor;
        do {
            auto batch = go(m_s3->enumerate(m_ctx, cursor));
            EXPECT_TRUE(batch) << batch.error().display();
            if (!batch) return out;
            for (const auto& item : batch->changes) out.push_back((item.is_folder ? "D " : "F ") + item.path);
            cursor = batch->cursor;
        } while (cursor);
        return out;
    }

    static Lines numbered(const std::string& format, int count) {
        Lines keys;
        // The format arrives at run time, so fmt::runtime is needed to pass the compile-time
        // check. Zero padding, as in "a/{:04}" giving a/0007, makes key order equal to numeric
        // order.
        for (int i = 0; i < count; ++i) keys.push_back(fmt::format(fmt::runtime(format), i));
        return keys;
    }

    static inline std::unique_ptr<support::Runtime> s_runtime;
    static inline std::unique_ptr<testing::PeerProcess> s_stub;
    std::shared_ptr<S3Connector> m_s3 = std::static_pointer_cast<S3Connector>(make_s3_connector());
    // This initialiser reads the port from s_stub, so the stub must already run when a fixture
    // object is built. SetUpTestSuite guarantees that.
    connector::ConnectionContext m_ctx = testing::s3_context(s_stub->port(), "media");
};

TEST_F(S3OnStub, SweepsAndListingsCrossThousandKeyPages) {
    // Digits sort before letters, so these 999 keys come first and a/b lands exactly at place
    // 1000.
    Lines keys = numbered("a/{:04}", 999);
    keys.push_back("a/b"); // the last key of the first page
    keys.push_back("a/b/c");
    for (auto& k : numbered("top-{:04}", 1500)) keys.push_back(k);
    hold(keys);
    testing::LogCapture log("quillmoor_lib::network::s3");
    Lines swept = sweep();
    // The terms are the 999 files under /a, the two folders /a and /a/b, the file /a/b/c and the
    // 1,500 top-level files. The object a/b is not counted because the folder of that name
    // replaces it.
    EXPECT_EQ(swept.size(), 999u + 2 + 1 + 1500);
    EXPECT_EQ(std::count(swept.begin(), swept.end(), "F /a/b"), 0) << "a/b waited for the next page and gave way";
    EXPECT_EQ(std::count(swept.begin(), swept.end(), "D /a/b"), 1);
    EXPECT_EQ(std::count(swept.begin(), swept.end(), "D /a"), 1);
    EXPECT_EQ(log.count_containing("collide at '/a/b'"), 1u);
    std::size_t pages = 0;
    for (const auto& r : requests())
        if (r["query"].get<std::string>().find("list-type=2") != std::string::npos) ++pages;
    // 2,501 keys at 1,000 to a page make pages of 1000, 1000 and 501. Only list requests are
    // counted, and the root listing has not run yet.
    EXPECT_EQ(pages, 3u);

    auto root = go(m_s3->list_children(m_ctx, "/"));
    ASSERT_TRUE(root) << root.error().display();
    EXPECT_EQ(root->size(), 1501u) << "1,500 files and the folder /a, over two pages";
    // Folders are placed after the files, even though "a/" sorts before every "top-" key.
    EXPECT_EQ(root->back().path, "/a");
}

TEST_F(S3OnStub, TruncatedPagesWithoutATokenAreRefused) {
    // One key more than a page holds, so a listing really does need a second page.
    hold(numbered("k/{:04}", 1001));
    fault(Json::array({{{"op", "list"}, {"kind", "truncated_no_token"}}}));
    // The braces take the name of the listing that was cut short. Enumerating, listing children
    // and deleting a folder each use a different one, so the message shows which call met the
    // fault.
    const std::string refusal =
        "The server reported more results but returned no continuation token (ListObjectsV2 {}). "
        "Refusing to treat a partial listing as a complete one.";
    EXPECT_EQ(go(m_s3->enumerate(m_ctx, std::nullopt)).error().message,
              fmt::format(fmt::runtime(refusal), "enumerate"));
    EXPECT_EQ(go(m_s3->list_children(m_ctx, "/k")).error().message,
              fmt::format(fmt::runtime(refusal), "delimiter listing"));
    EXPECT_EQ(go(m_s3->delete_entry(m_ctx, "/k")).error().message, fmt::format(fmt::runtime(refusal), "sweep"));
    // A folder delete must finish its listing before the first delete goes out; deleting page by
    // page would already have removed 1,000 keys.
    EXPECT_EQ(held().size(), 1001u) << "nothing was deleted from a partial listing";
}

TEST_F(S3OnStub, PagesThatNeverEndAreRefused) {
    hold(numbered("k/{:04}", 10));
    fault(Json::array({{{"op", "list"}, {"kind", "same_token"}}}));
    std::optional<std::string> cursor;
    // Declared outside the loop because the loop condition and the checks after it still read the
    // last batch.
    network::types::Result<models::change_item::ChangeSet> batch;
    std::size_t calls = 0;
    do {
        batch = go(m_s3->enumerate(m_ctx, cursor));
        ++calls;
        // The cursor is kept only from a successful batch, since a failed one has none to read.
        if (batch) cursor = batch->cursor;
    } while (batch && batch->has_more && calls < 10);
    ASSERT_FALSE(batch);
    // The first batch hands out the token. The second is asked with it, gets the same one back and
    // is refused. The limit of 10 calls merely keeps the test from hanging if that check is lost.
    EXPECT_EQ(calls, 2u);
    EXPECT_NE(batch.error().message.find("never end"), std::string::npos) << batch.error().message;
}

// Keys come percent-encoded, so one XML cannot carry does not spoil the page.
TEST_F(S3OnStub, KeysAreAskedForUrlEncodedAndDecoded) {
    // Each name probes one decoding mistake. The escape character cannot appear in XML 1.0, a plus
    // must not turn into a space, and "pct%41.txt" must be decoded once only, or it would come out
    // as pctA.txt.
    hold({"esc\x1bname.txt", "plus+and space.txt", "pct%41.txt", "\u00e9t\u00e9/x.txt"});
    EXPECT_EQ(sweep(), (Lines{"F /esc\x1bname.txt", "F /pct%41.txt", "F /plus+and space.txt", "D /\u00e9t\u00e9",
                              "F /\u00e9t\u00e9/x.txt"}));
}

TEST_F(S3OnStub, RegionRedirectsAndClockSkewExplainThemselves) {
    // The region given here has to travel all the way into the message. Without it the user would
    // get only the general hint to check the Region field.
    fault(Json::array({{{"op", "list"}, {"kind", "redirect"}, {"region", "eu-west-1"}}}));
    auto moved = go(m_s3->test_connection(m_ctx));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message, "The bucket is in region \"eu-west-1\" — update the Region field and try again. "
                                     "(PermanentRedirect: Use the right endpoint. (ListObjectsV2, HTTP 301))");
    fault(Json::array({{{"op", "any"}, {"kind", "skewed"}}}));
    auto skewed = go(m_s3->download_to_temp(m_ctx, "/a.txt", ""));
    ASSERT_FALSE(skewed);
    EXPECT_TRUE(skewed.error().message.starts_with("This computer's clock is too far from the server's"))
        << skewed.error().message;
}

// A listing sent on to another host would go there unsigned and index
// whatever that host answers.
TEST_F(S3OnStub, AListingRedirectedToAnotherHostIsRefused) {
    auto elsewhere = testing::PeerProcess::s3_stub();
    testing::control(*s_runtime, "PUT", elsewhere->url("/_stub/keys"), R"(["planted.txt"])");
    fault(Json::array(
        {{{"op", "list"}, {"kind", "elsewhere"}, {"location", elsewhere->url("/media?list-type=2&prefix=")}}}));
    auto batch = go(m_s3->enumerate(m_ctx, std::nullopt));
    ASSERT_FALSE(batch);
    EXPECT_NE(batch.error().message.find("Refused a redirect to another origin"), std::string::npos)
        << batch.error().display();
    auto asked = Json::parse(testing::control(*s_runtime, "GET", elsewhere->url("/_stub/log")));
    // An empty log proves that the redirect was refused before anything was sent, not after the
    // answer had been read.
    EXPECT_TRUE(asked.empty()) << asked.dump();
}

// A busy server's Retry-After sets the pause up to the policy's longest;
// one asking for longer ends the call at once rather than ask again early.
TEST_F(S3OnStub, RetryAfterOfABusyServerIsHonouredUpToTheLongestPause) {
    struct Case {
        int retry_after;
        int runs;
        std::vector<std::chrono::milliseconds> pauses;
    } cases[] = {
        {3, 3, {std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)}},
        {0, 3, {std::chrono::milliseconds(500), std::chrono::milliseconds(1000)}},
        {3600, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry_after);
        // All rows share one fixture object, so SetUp runs just once. Without this reset the log
        // would still hold the previous row's requests and the count below would be wrong.
        call("POST", "/_stub/reset");
        fault(Json::array({{{"op", "list"}, {"kind", "busy"}, {"retry_after", c.retry_after}}}));
        std::vector<std::chrono::milliseconds> pauses;
        // Stands in for the real timer: it records the pause and returns at once, so the test
        // takes no seconds of waiting. Returning true lets the next attempt go ahead.
        retry::Sleeper clock = [&pauses](std::chrono::milliseconds d) -> asio::awaitable<bool> {
            pauses.push_back(d);
            co_return true;
        };
        // with_retry gets a function rather than an awaitable, because an awaitable can be awaited
        // only once and each attempt needs a new one.
        auto listing = go(retry::with_retry(
            "enumerate", [&] { return m_s3->enumerate(m_ctx, std::nullopt); }, clock));
        ASSERT_FALSE(listing);
        EXPECT_EQ(listing.error().kind, types::NetworkErrorKind::Transient) << listing.error().display();
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(requests().size(), static_cast<std::size_t>(c.runs));
        if (c.retry_after == 3600) {
            EXPECT_NE(listing.error().message.find("the server asks to wait 3600 s"), std::string::npos)
                << listing.error().message;
        }
    }
}

TEST_F(S3OnStub, CopyAnsweredWithAnErrorBodyFails) {
    hold({"a.txt"});
    // S3 can answer a copy with HTTP 200 and put the failure in the body, so the status alone does
    // not prove that the object was copied.
    fault(Json::array({{{"op", "copy"}, {"kind", "error_body_200"}}}));
    auto copied = go(m_s3->move_entry(m_ctx, "/a.txt", "/b.txt"));
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(),
              (types::NetworkError{types::NetworkErrorKind::Transient,
                                   "InternalError: We encountered an internal error. (CopyObject, HTTP 200)"}));
    // A move copies first and deletes the source afterwards. Taking the 200 for success would have
    // deleted the only copy.
    EXPECT_EQ(held(), Lines{"a.txt"}) << "the source of a failed move stays";
}

TEST_F(S3OnStub, FailedFolderCopyIsRolledBackOnlyWhereItMadeTheDestination) {
    Lines source{"src/1", "src/2", "src/3", "src/4"};
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "destination existed" : "destination was new");
        Lines keys = source;
        if (existed) keys.push_back("dst/old");
        hold(keys);
        // The third copy fails, so src/1 and src/2 have already arrived in dst when the error
        // appears.
        fault(Json::array({{{"op", "copy"}, {"kind", "status_500"}, {"nth", 3}}}));
        // A new capture in each round keeps the two message counts apart.
        testing::LogCapture log("quillmoor_lib::network::s3");
        auto copied = go(m_s3->copy_entry(m_ctx, "/src", "/dst"));
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().kind, types::NetworkErrorKind::Transient);
        if (existed) {
            // With dst/old already there, the two finished copies stay next to it and no key is
            // removed.
            EXPECT_EQ(held(), (Lines{"dst/1", "dst/2", "dst/old", "src/1", "src/2", "src/3", "src/4"}));
            EXPECT_EQ(log.count_containing("rolling back"), 0u);
        } else {
            // The folder was new, so dst/1 and dst/2 are deleted again and the bucket looks as it
            // did before the call.
            EXPECT_EQ(held(), source);
            EXPECT_EQ(log.count_containing("s3: folder copy '/src' -> '/dst' failed after 2 key(s); rolling back the "
                                           "partial copy"),
                      1u);
        }
    }
}

TEST_F(S3OnStub, FolderDeletesGoInBatchesOfAThousand) {
    hold(numbered("big/{:04}", 2500));
    // The delete must still succeed with this fault planted: the aim is that the keys are gone.
    fault(Json::array({{{"op", "delete"}, {"kind", "nosuchkey"}}}));
    ASSERT_TRUE(go(m_s3->delete_entry(m_ctx, "/big")));
    std::vector<std::size_t> batches;
    Json last_batch;
    for (const auto& r : requests())
        if (r["method"] == "POST") {
            EXPECT_EQ(r["query"], "delete=");
            batches.push_back(r["keys"].size());
            last_batch = r["keys"];
        }
    // 2,500 keys plus the marker big/ make 2,501, which split into 1000, 1000 and 501. The last
    // batch thus starts at index 2000 and ends with the marker.
    EXPECT_EQ(batches, (std::vector<std::size_t>{1000, 1000, 501})) << "the marker key goes last, though absent";
    EXPECT_EQ(last_batch.back(), "big/");
    EXPECT_EQ(last_batch[0], "big/2000");
    EXPECT_TRUE(held().empty());
}

TEST_F(S3OnStub, UploadsOverFiveGibibytesAreRefusedBeforeSending) {
    testing::TempDir dir;
    auto sparse = dir / "huge.bin";
    int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending the empty file with ftruncate sets its length without writing data, so more than 5
    // GiB takes up almost no disk space.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(MAX_SINGLE_UPLOAD + 1)), 0);
    ::close(fd);
    auto refused = go(m_s3->upload(m_ctx, sparse, "/huge.bin"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "This file is 5.1 GB, larger than the 5 GB single-upload limit for S3 sources. "
                                       "Uploading it is not supported yet.");
    // An empty log shows that the size was checked before any request, even a listing or a probe.
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(oversize_message(MAX_SINGLE_UPLOAD), std::nullopt);
}

TEST_F(S3OnStub, RequestsCarryTheirSignedShapes) {
    hold({"dir one/é.txt"});
    ASSERT_TRUE(go(m_s3->copy_entry(m_ctx, "/dir one/é.txt", "/x.txt")));
    ASSERT_TRUE(go(m_s3->create_folder(m_ctx, "/new")));
    auto log = requests();
    // The checks below sit inside conditions, so without these flags the test would pass if
    // neither request had been made.
    bool saw_copy = false, saw_marker = false;
    for (const auto& r : log) {
        const auto& h = r["headers"];
        EXPECT_TRUE(h.contains("authorization") && h.contains("x-amz-date") && h.contains("x-amz-content-sha256"));
        // The host header is part of the signature, so it must carry the port exactly as the
        // server sees it.
        EXPECT_EQ(h["host"], fmt::format("127.0.0.1:{}", s_stub->port()));
        if (h.contains("x-amz-copy-source")) {
            // The copy source goes in a header, not in the URL, so it needs its own encoding:
            // bucket first, each segment percent-encoded and the slashes left as separators.
            EXPECT_EQ(h["x-amz-copy-source"], "/media/dir%20one/%C3%A9.txt");
            saw_copy = true;
        }
        if (r["method"] == "PUT" && r["path"] == "/media/new/") {
            // The folder marker is an empty object, and its length is still stated.
            EXPECT_EQ(h["content-length"], "0");
            saw_marker = true;
        }
        if (r["method"] == "GET" || r["method"] == "HEAD") {
            EXPECT_FALSE(h.contains("content-length"));
        }
        if (r["query"].get<std::string>().find("list-type") != std::string::npos) {
            // Before copying, the connector asks for at most one key below "dir one/é.txt/" to
            // learn whether the path is a folder. The parameters are in name order, as signing
            // needs them. The check applies to every list request in the log, so a listing added
            // to create_folder would have to match it too.
            EXPECT_TRUE(r["query"] == "encoding-type=url&list-type=2&max-keys=1&prefix=dir%20one%2F%C3%A9.txt%2F")
                << r["query"];
        }
    }
    EXPECT_TRUE(saw_copy && saw_marker);
}

// The body's hash is what protects it on plain http; over TLS it goes
// unsigned, so a large file is read once, while it is sent.
TEST(S3Uploads, SignTheBodyOverPlainHttpOnly) {
    testing::TempDir dir;
    const auto cert = testing::make_self_signed_cert(dir.path(), "s3");
    std::ofstream(dir / "up.txt") << "upload body";
    support::Runtime runtime(2, 1);
    struct Case {
        const testing::SelfSignedCert* tls;
        std::string scheme, payload_hash;
    };
    for (const auto& c : std::vector<Case>{{nullptr, "http", sigv4::sha256_hex("upload body")},
                                           {&cert, "https", std::string(sigv4::UNSIGNED_PAYLOAD)}}) {
        auto stub = testing::PeerProcess::s3_stub(c.tls);
        auto ctx = testing::s3_context(stub->port(), "media");
        // s3_context builds an http endpoint, so the URL is replaced to give the second row its
        // https scheme.
        ctx.config["endpoint_url"] = fmt::format("{}://127.0.0.1:{}", c.scheme, stub->port());
        // Needed for the https row, whose certificate is self-signed.
        ctx.config["allow_untrusted_cert"] = true;
        auto s3 = make_s3_connector(runtime.blocking_pool().get_executor());
        auto uploaded = run(runtime, s3->upload(ctx, dir / "up.txt", "/in/up.txt"));
        ASSERT_TRUE(uploaded) << c.scheme << ": " << uploaded.error().display();
        // The connector's client is not used for the control routes. This one is built to accept
        // any certificate, so the same helper reads the log over http and https.
        auto control = [&](const std::string& route) {
            auto client = *http::Client::create({.tls = http::TlsVerification::AcceptAny});
            http::Request request;
            request.url = fmt::format("{}://127.0.0.1:{}{}", c.scheme, stub->port(), route);
            auto answer = support::block_on(runtime, client.send(std::move(request)));
            EXPECT_TRUE(answer && answer->ok()) << route;
            return answer ? Json::parse(answer->body) : Json();
        };
        Json puts = Json::array();
        for (const auto& r : control("/_stub/log"))
            if (r["method"] == "PUT") puts.push_back(r);
        // One PUT means the file was sent once, without a second attempt that could hide a wrong
        // header.
        ASSERT_EQ(puts.size(), 1u) << c.scheme;
        EXPECT_EQ(puts[0]["headers"]["x-amz-content-sha256"], c.payload_hash) << c.scheme;
        // "upload body" is 11 bytes long. The length is stated over TLS too, where the body goes
        // unsigned.
        EXPECT_EQ(puts[0]["headers"]["content-length"], "11") << c.scheme;
        EXPECT_EQ(control("/_stub/keys"), Json::array({"in/up.txt"})) << c.scheme;
    }
}

// A share that accepts an untrusted certificate trusts the key its server
// presented first and nothing else from then on.
TEST(S3OverTls, AnUntrustedCertificateIsPinnedAtFirstUseAndAChangedOneRefused) {
    testing::TempDir dir;
    const auto cert = testing::make_self_signed_cert(dir.path(), "s3");
    auto stub = testing::PeerProcess::s3_stub(&cert);
    support::Runtime runtime(2, 1);
    std::vector<std::pair<std::int64_t, std::string>> kept;
    // Records what the connector wants to keep in place of a database. `kept` is captured by
    // reference, so it is declared before the connector and outlives it.
    client::KeepPin keep = [&kept](std::int64_t id, std::string pin) -> asio::awaitable<void> {
        kept.emplace_back(id, std::move(pin));
        co_return;
    };
    S3Connector s3(transport::build_client(false), transport::build_client(true), std::nullopt, keep);
    auto ctx = testing::s3_context(stub->port(), "media");
    ctx.config["endpoint_url"] = "https://127.0.0.1:" + std::to_string(stub->port());

    auto verified = run(runtime, s3.test_connection(ctx));
    ASSERT_FALSE(verified);
    // Accepting such a certificate is opt-in: while allow_untrusted_cert is absent, the
    // self-signed one is refused.
    EXPECT_EQ(verified.error().kind, types::NetworkErrorKind::UntrustedCertificate);

    // Tested before it is a source: nothing to keep the key with.
    ctx.config["allow_untrusted_cert"] = true;
    ASSERT_TRUE(run(runtime, s3.test_connection(ctx)));
    EXPECT_TRUE(kept.empty());

    // Its first use as a source keeps the key once, however many requests it makes.
    ctx.source_id = 7;
    auto listed = run(runtime, s3.list_children(ctx, "/"));
    ASSERT_TRUE(listed) << listed.error().display();
    ASSERT_TRUE(run(runtime, s3.create_folder(ctx, "/new")));
    // The test never writes the key back into ctx.config, so both the listing and the folder
    // creation treat it as new. Each reports it once for source 7.
    EXPECT_EQ(kept, (std::vector<std::pair<std::int64_t, std::string>>{{7, cert.pin}, {7, cert.pin}}))
        << "one per operation while the configuration holds no key yet";

    kept.clear();
    // With the server's own key in the configuration there is nothing new to report, so the
    // callback must stay silent.
    ctx.config["pinned_public_key"] = cert.pin;
    auto pinned = run(runtime, s3.list_children(ctx, "/"));
    EXPECT_TRUE(pinned) << pinned.error().display();
    EXPECT_TRUE(kept.empty());

    ctx.config["pinned_public_key"] = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    // A different key is refused whether or not the share is a source yet. True has to come first,
    // because the reset drops the source ID for the rest of the loop.
    for (bool as_source : {true, false}) {
        if (!as_source) ctx.source_id.reset();
        auto changed = run(runtime, s3.list_children(ctx, "/"));
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().kind, types::NetworkErrorKind::ChangedCertificateKey);
        EXPECT_EQ(changed.error().display(), types::NetworkError::changed_certificate_key().display());
    }
    EXPECT_TRUE(kept.empty()) << "a refused key is never kept";
}

// stat_file goes out with the same settings as every other call of a
// source: the key its server presented is kept for that source, and the
// sync's stop reaches it.
TEST(S3OverTls, StatFileKeepsTheKeyForItsSourceAndHeedsTheStop) {
    testing::TempDir dir;
    const auto cert = testing::make_self_signed_cert(dir.path(), "s3");
    auto stub = testing::PeerProcess::s3_stub(&cert);
    support::Runtime runtime(2, 1);
    std::vector<std::pair<std::int64_t, std::string>> kept;
    client::KeepPin keep = [&kept](std::int64_t id, std::string pin) -> asio::awaitable<void> {
        kept.emplace_back(id, std::move(pin));
        co_return;
    };
    S3Connector s3(transport::build_client(false), transport::build_client(true), std::nullopt, keep);
    auto ctx = testing::s3_context(stub->port(), "media");
    ctx.config["endpoint_url"] = "https://127.0.0.1:" + std::to_string(stub->port());
    ctx.config["allow_untrusted_cert"] = true;
    ctx.source_id = 7;

    auto missing = run(runtime, s3.stat_file(ctx, "/nothing.txt"));
    ASSERT_TRUE(missing) << missing.error().display();
    // Nothing at that path is a success holding no entry, as with stat.
    EXPECT_FALSE(*missing);
    // The key is kept even though the file does not exist: the TLS handshake had succeeded, and
    // that is where the key is seen.
    EXPECT_EQ(kept, (std::vector<std::pair<std::int64_t, std::string>>{{7, cert.pin}}));

    std::stop_source stop;
    // The stop is requested before the call starts, so the outcome does not depend on timing.
    stop.request_stop();
    ctx.stop_requests = stop.get_token();
    auto stopped = run(runtime, s3.stat_file(ctx, "/nothing.txt"));
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(connector::is_transfer_cancelled(stopped.error())) << stopped.error().display();
}

TEST(S3OverTls, TheFirstKeyIsKeptInTheSourcesConfiguration) {
    testing::TempDir dir;
    const auto cert = testing::make_self_signed_cert(dir.path(), "s3");
    auto stub = testing::PeerProcess::s3_stub(&cert);
    support::Runtime runtime(2, 1);
    testing::TempCatalogue catalogue;
    // This overload gets the catalogue, so the connector stores the key itself where the tests
    // above passed a callback.
    auto s3 = make_s3_connector(catalogue.db(), runtime.blocking_pool().get_executor());
    auto ctx = testing::s3_context(stub->port(), "media");
    ctx.config["endpoint_url"] = "https://127.0.0.1:" + std::to_string(stub->port());
    ctx.config["allow_untrusted_cert"] = true;
    ctx.source_id = 1;
    // The row must exist beforehand, with the same ID as ctx.source_id, because the key is written
    // into its connector_config.
    auto done = catalogue.db().with_connection_mut([&](persistence::Connection& c) {
        return c.execute_batch(
            "INSERT INTO sources (id, type, name, provider, account_id, created_at, connector_config) "
            "VALUES (1, 'network', 'Bucket', 's3', 'b', 0, '" +
            ctx.config.dump() + "')");
    });
    ASSERT_TRUE(done) << done.error().display();
    auto stored = [&] {
        // The query has no WHERE clause and relies on this being the only source in the temporary
        // catalogue.
        auto text = catalogue.db().with_connection([](persistence::Connection& c) {
            return c.query_value<std::string>("SELECT connector_config FROM sources");
        });
        return Json::parse(text.value());
    };

    ASSERT_TRUE(run(runtime, s3->list_children(ctx, "/")));
    // The default "" makes a key that was not stored show up as a failed comparison instead of an
    // exception.
    EXPECT_EQ(stored().value("pinned_public_key", ""), cert.pin);
    // Continuing with the stored settings sends the second listing through the pin check, so a key
    // saved in the wrong form would be refused here.
    ctx.config = stored();
    ASSERT_TRUE(run(runtime, s3->list_children(ctx, "/"))) << "the kept key is the server's";
}

} // namespace
} // namespace quillmoor::network::s3
