// The connector against real WebDAV servers on loopback: Apache's mod_dav
// (folder ETags follow only the folder's own time), rclone (no folder ETags)
// and the scripted fake (ETags that propagate, and faults on demand).

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "helpers/http_peer.hpp"
#include "helpers/temp_dir.hpp"
#include "models/change_item.hpp"
#include "network/webdav/dav_peers.hpp"
#include "network/webdav/dav_sync.hpp"
#include "persistence/db/database.hpp"
#include "platform/private_temp.hpp"
#include "support/error.hpp"

namespace quillmoor::testing::dav {

namespace {

using network::types::NetworkErrorKind;
using support::block_on;

// Empties the share but leaves the folder itself, which the suite's Apache goes on serving.
void clear(const std::filesystem::path& share) {
    for (const auto& entry : std::filesystem::directory_iterator(share)) std::filesystem::remove_all(entry.path());
}

// Reads in binary so that the bytes come back unchanged. A file that cannot be opened reads as an
// empty string.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the row of source 1 from the database, so that a test sees what a sync stored and not what
// its own context holds. A failed query gives an empty string.
std::string connector_config(Harness& h) {
    auto text = h.catalogue.db().with_connection([](persistence::Connection& c) {
        return c.query_value<std::string>("SELECT connector_config FROM sources WHERE id = 1");
    });
    return text.value_or("");
}

// Returns the stored JSON as text. Tests search it or compare it literally, so the spelling and
// order of its keys matter to them.
std::string stored_capabilities(Harness& h) {
    auto text = h.catalogue.db().with_connection([](persistence::Connection& c) {
        return c.query_value<std::string>("SELECT capabilities FROM webdav_source_state WHERE source_id = 1");
    });
    return text.value_or("");
}

// A root of many files and a chain deeper than the walk descends.
void write_wide_and_deep(const std::filesystem::path& share) {
    // With d1 below, the root holds 2001 entries.
    for (int i = 0; i < 2000; ++i) write_file(share, "f" + std::to_string(i) + ".txt", std::to_string(i));
    std::string chain;
    for (int depth = 1; depth <= 70; ++depth) {
        chain += "/d" + std::to_string(depth);
        // The leading slash has to go: joined to a path that starts with one, the share would be
        // replaced by it and the folders made at the file system's root.
        std::filesystem::create_directories(share / chain.substr(1));
    }
    write_file(share, "d1/d2/d3/leaf.txt", "leaf");
}

// Names that take every escaping path: blanks, '+', '%', non-ASCII.
void write_awkward_names(const std::filesystem::path& share) {
    // The contents are one, two and three bytes long, and tree lines carry sizes, so files taken
    // for one another would show in the comparison.
    write_file(share, "a b/c+d/100% done.txt", "1");
    write_file(share, "caf\xc3\xa9/\xe2\x82\xac uro.txt", "22");
    write_file(share, "deep/er/still/x.txt", "333");
}

// After every run the catalogue holds exactly the server's tree, and a deep
// edit made between two runs shows in the second.
void expect_two_syncs_follow_the_share(Harness& h, const ShareDir& dir, const std::string& url,
                                       std::filesystem::path share) {
    write_awkward_names(share);
    dir.grant();
    auto ctx = h.context(url);
    auto first = sync_once(h, ctx);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(catalogue_tree(h), disk_tree(share));

    // The edit grows the file from 3 to 23 bytes. Tree lines hold path and size but no content, so
    // an edit of equal length would not show there.
    write_file(share, "deep/er/still/x.txt", "edited in place, longer");
    write_file(share, "deep/er/still/new.txt", "n");
    dir.grant();
    // The same context serves both runs, and the comparison with the disk is made again in full:
    // both the edited file and the new one lie three folders down.
    auto second = sync_once(h, ctx);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(catalogue_tree(h), disk_tree(share));
}

// One Apache serves the whole suite, while each test gets its own harness and so its own
// catalogue. Tests may leave files behind, because SetUp empties the share before the next one.
class OnApache : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<ShareDir>();
        // The peer is given the share folder, so the folder has to exist first. The teardown goes
        // the other way round and stops the server before its folder goes.
        s_apache = std::make_unique<ApachePeer>(*s_dir);
    }
    static void TearDownTestSuite() {
        s_apache.reset();
        s_dir.reset();
    }
    void SetUp() override { clear(s_dir->share()); }

    Harness h;
    // Static, because these outlive the fixture object that is built anew for each test.
    static inline std::unique_ptr<ShareDir> s_dir;
    static inline std::unique_ptr<ApachePeer> s_apache;
};

TEST_F(OnApache, ListsReadsWritesRenamesAndDeletes) {
    auto ctx = h.context(s_apache->http_url());
    auto& c = *h.connector;
    auto temp = platform::private_temp_dir();
    ASSERT_TRUE(temp);
    const std::filesystem::path local = *temp / "webdav-upload-source.txt";
    // The temporary stream closes at the end of this statement, so its 11 bytes are in the file
    // before the upload opens it.
    std::ofstream(local) << "hello share";

    ASSERT_TRUE(block_on(h.runtime, c.create_folder(ctx, "/docs")));
    ASSERT_TRUE(block_on(h.runtime, c.create_folder(ctx, "/docs"))) << "an existing folder is success";
    // A blank, "+", "%" and a non-ASCII letter in one name: each has to survive the escaping of
    // the request and the reading of the href in the listing below.
    auto uploaded = block_on(h.runtime, c.upload(ctx, local, "/docs/a b+%\xc3\xa9.txt"));
    ASSERT_TRUE(uploaded) << uploaded.error().display();
    EXPECT_EQ(uploaded->size, 11u);

    auto listed = block_on(h.runtime, c.list_children(ctx, "/docs"));
    ASSERT_TRUE(listed) << listed.error().display();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].path, "/docs/a b+%\xc3\xa9.txt");
    EXPECT_EQ((*listed)[0].size, 11u);

    auto downloaded = block_on(h.runtime, c.download_to_temp(ctx, "/docs/a b+%\xc3\xa9.txt", *temp));
    ASSERT_TRUE(downloaded) << downloaded.error().display();
    EXPECT_EQ(read_file(*downloaded), "hello share");
    // The local file's name ends in a tamed form of the remote one. Blank, "+", "%" and the
    // two-byte letter become one underscore each, which makes "a_b___.txt" ten characters long.
    EXPECT_EQ(downloaded->filename().string().substr(downloaded->filename().string().size() - 10), "a_b___.txt");
    std::filesystem::remove(*downloaded);

    // A rename never replaces an existing entry.
    write_file(s_dir->share(), "docs/taken.txt", "keep me");
    // The file above was written straight to the disk and not through the server, so grant() is
    // called again before the next request.
    s_dir->grant();
    auto clash = block_on(h.runtime, c.rename(ctx, "/docs/a b+%\xc3\xa9.txt", "taken.txt"));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().kind, NetworkErrorKind::AlreadyExists) << clash.error().display();
    EXPECT_EQ(read_file(s_dir->share() / "docs/taken.txt"), "keep me");
    // rename takes a bare name and stays in the folder, while move_entry takes the full target
    // path.
    ASSERT_TRUE(block_on(h.runtime, c.rename(ctx, "/docs/a b+%\xc3\xa9.txt", "renamed.txt")));
    ASSERT_TRUE(block_on(h.runtime, c.copy_entry(ctx, "/docs", "/copy")));
    ASSERT_TRUE(block_on(h.runtime, c.move_entry(ctx, "/copy/renamed.txt", "/moved.txt")));
    // The copy was made after the rename, so /copy received both files, and the move then took
    // renamed.txt out of it. The sizes follow the contents: "hello share" has 11 bytes and "keep
    // me" has 7.
    EXPECT_EQ(disk_tree(s_dir->share()),
              (std::set<std::string>{"D /docs", "F /docs/renamed.txt 11", "F /docs/taken.txt 7", "D /copy",
                                     "F /copy/taken.txt 7", "F /moved.txt 11"}));

    auto stat = block_on(h.runtime, c.stat(ctx, "/moved.txt"));
    // Two layers are tested here: the request went through, and an entry was found. A missing path
    // is a success without an entry, as "/missing" shows below.
    ASSERT_TRUE(stat && *stat);
    EXPECT_EQ((*stat)->name, "moved.txt");
    EXPECT_FALSE((*stat)->is_dir);
    EXPECT_EQ(block_on(h.runtime, c.stat(ctx, "/missing")).value(), std::nullopt);

    // A folder cannot be made where a file is.
    EXPECT_FALSE(block_on(h.runtime, c.create_folder(ctx, "/moved.txt")));

    ASSERT_TRUE(block_on(h.runtime, c.delete_entry(ctx, "/copy")));
    ASSERT_TRUE(block_on(h.runtime, c.delete_entry(ctx, "/moved.txt")));
    // Deleting what is already gone is an error that names the path, unlike creating a folder that
    // already exists.
    auto gone = block_on(h.runtime, c.delete_entry(ctx, "/moved.txt"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "Not found: /moved.txt");
    // These spellings mean the root itself or, with "/docs/..", lead back to it. Deleting or
    // moving it would take the whole share, so both calls must refuse, and the check after the
    // loop finds the files still there.
    for (const char* root : {"", "/", "//", "/./", "/docs/.."}) {
        auto refused = block_on(h.runtime, c.delete_entry(ctx, root));
        EXPECT_FALSE(refused) << root;
        auto moved = block_on(h.runtime, c.move_entry(ctx, root, "/elsewhere"));
        EXPECT_FALSE(moved) << root;
    }
    EXPECT_TRUE(std::filesystem::exists(s_dir->share() / "docs/taken.txt"));
    std::filesystem::remove(local);
}

TEST_F(OnApache, WideAndDeepShareIsEnumeratedWhole) {
    write_wide_and_deep(s_dir->share());
    s_dir->grant();
    auto ctx = h.context(s_apache->http_url());
    // The first call returns the whole root (the threshold is tested after a batch).
    auto first = block_on(h.runtime, h.connector->enumerate(ctx, std::nullopt));
    ASSERT_TRUE(first) << first.error().display();
    // 2000 files and the folder d1. The walk still has to enter d1, hence has_more.
    EXPECT_EQ(first->changes.size(), 2001u);
    EXPECT_TRUE(first->has_more);

    auto run = sync_once(h, ctx);
    ASSERT_TRUE(run) << run.error().display();
    // The chain on disk goes down to d70. The lines of d67 to d70 run through "/d66" as well, so
    // the one search removes all five.
    auto expected = disk_tree(s_dir->share());
    // Folders down to depth 64 are listed; d65 is reported but not entered.
    std::erase_if(expected, [](const std::string& line) { return line.find("/d66") != std::string::npos; });
    EXPECT_EQ(catalogue_tree(h), expected);
}

TEST_F(OnApache, DeepChangesShowAtTheNextSync) {
    expect_two_syncs_follow_the_share(h, *s_dir, s_apache->http_url(), s_dir->share());
    // Apache's folder ETags did not change above the edit: never pruned.
    EXPECT_NE(stored_capabilities(h).find("\"etag_propagation\":\"absent\""), std::string::npos)
        << stored_capabilities(h);
    // A third change, because the second run has by then recorded how the folder ETags behave. If
    // that record allowed pruning, this file would be missed.
    write_file(s_dir->share(), "deep/er/still/third.txt", "3");
    s_dir->grant();
    auto third = sync_once(h, h.context(s_apache->http_url()));
    ASSERT_TRUE(third);
    // retained names the folders whose contents a run kept without listing them again. With the
    // propagation "absent" there must be none.
    EXPECT_TRUE(third->retained.empty());
    EXPECT_EQ(catalogue_tree(h), disk_tree(s_dir->share()));
}

TEST_F(OnApache, SelfSignedCertificateIsRefusedThenTrustedAndPinned) {
    write_file(s_dir->share(), "x.txt", "x");
    s_dir->grant();
    // Without the second argument the context does not accept a self-signed certificate.
    auto refused = block_on(h.runtime, h.connector->test_connection(h.context(s_apache->https_url())));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, NetworkErrorKind::UntrustedCertificate);

    auto trusted = sync_once(h, h.context(s_apache->https_url(), true));
    ASSERT_TRUE(trusted) << trusted.error().display();
    // The sync wrote the key it met into the source's configuration, where later contexts can take
    // it from.
    auto config = support::json::Json::parse(connector_config(h));
    ASSERT_TRUE(config.contains("pinned_public_key")) << config.dump();
    EXPECT_TRUE(config["pinned_public_key"].get<std::string>().starts_with("sha256//"));

    auto pinned = h.context(s_apache->https_url(), true);
    // The stored key is put into this context explicitly, so the test below runs against a pin and
    // not as a first contact.
    pinned.config["pinned_public_key"] = config["pinned_public_key"];
    EXPECT_TRUE(block_on(h.runtime, h.connector->test_connection(pinned)));
    auto observed = block_on(h.runtime, h.connector->observe_certificate_pin(h.context(s_apache->https_url(), true)));
    // Once for the result, once for the optional inside it. The observed key has the same written
    // form as the stored one, so the two compare as strings.
    ASSERT_TRUE(observed && *observed);
    EXPECT_EQ(**observed, config["pinned_public_key"].get<std::string>());

    // Another key than the pinned one: refused as untrusted, never retried.
    pinned.config["pinned_public_key"] = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    // The setting that accepts a self-signed certificate is still on, but it does not reach past a
    // pin: a different key has an error kind of its own.
    auto changed = block_on(h.runtime, h.connector->test_connection(pinned));
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, NetworkErrorKind::ChangedCertificateKey);
    EXPECT_EQ(changed.error().display(), network::types::NetworkError::changed_certificate_key().display())
        << "one text, no detail";
}

// A share trusted for the first time whose server presents two keys in
// turn: the key of the first contact holds for the rest of the session.
TEST(OnAlternatingKeys, ANewlyTrustedShareIsHeldToTheKeyOfItsFirstContact) {
    ShareDir dir;
    TempDir keys;
    auto first = make_self_signed_cert(keys.path(), "first");
    auto second = make_self_signed_cert(keys.path(), "second");
    write_file(dir.share(), "a/x.txt", "x");
    write_file(dir.share(), "b/y.txt", "y");
    // The fake gets two certificates with different keys, so a connection made later can meet
    // another key than the first one did.
    FakePeer fake(dir.share(), {{first.cert, first.key}, {second.cert, second.key}});
    Harness h;
    auto ctx = h.context(fake.url(), true);
    ASSERT_TRUE(block_on(h.runtime, h.connector->test_connection(ctx)));
    // The context itself keeps the key of the first contact. Passing the same context to the sync
    // is what makes it the same session.
    EXPECT_EQ(ctx.server_key->pin(), first.pin);

    // The next connection presents the second key.
    auto synced = sync_once(h, ctx);
    ASSERT_FALSE(synced) << "a second key was trusted in the same session";
    EXPECT_EQ(synced.error().kind, NetworkErrorKind::ChangedCertificateKey) << synced.error().display();
    auto config = support::json::Json::parse(connector_config(h));
    // The failed sync must not store the second key. If no pin was stored at all, the fallback is
    // an empty string and the comparison fails.
    EXPECT_EQ(config.value("pinned_public_key", ""), first.pin);
}

// curl hands a pooled connection to any later request with the same TLS
// settings: a connection test must make its own, whatever another source left.
TEST(OnAlternatingKeys, AConnectionTestMakesItsOwnHandshake) {
    ShareDir dir;
    TempDir keys;
    auto only = make_self_signed_cert(keys.path(), "only");
    write_file(dir.share(), "x.txt", "x");
    FakePeer fake(dir.share(), {{only.cert, only.key}});
    Harness h;
    // Counts the TLS entries in the fake's log. Each search starts one character past the last
    // hit, or it would find the same entry again.
    auto handshakes = [&] {
        auto log = fake.request_log(); // its own connection counts too
        std::size_t count = 0;
        for (std::size_t at = log.find("[\"TLS\""); at != std::string::npos; at = log.find("[\"TLS\"", at + 1)) ++count;
        return count;
    };
    // Another source's first session leaves a connection made without a pin.
    auto other = h.context(fake.url(), true);
    // This request must succeed, since it is what leaves an open connection in the pool for the
    // test below to ignore.
    ASSERT_TRUE(block_on(h.runtime, h.connector->stat(other, "/x.txt")));

    std::size_t before = handshakes();
    auto testing = h.context(fake.url(), true);
    // Without a source id this context has no tie to the other source, though both use the same
    // address and settings.
    testing.source_id.reset();
    ASSERT_TRUE(block_on(h.runtime, h.connector->test_connection(testing)));
    // One handshake belongs to the connection test and one to the second reading of the log. Had
    // the pooled connection been used, the difference would be 1.
    EXPECT_EQ(handshakes(), before + 2) << "the test took the other source's connection";

    // Without the trust setting the test verifies the certificate, and fails.
    auto verified = block_on(h.runtime, h.connector->test_connection(h.context(fake.url())));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().kind, NetworkErrorKind::UntrustedCertificate) << verified.error().display();
}

TEST(OnRclone, DeepChangesShowAtTheNextSync) {
    ShareDir dir;
    RclonePeer rclone(dir.share());
    Harness h;
    // The server gives no ETags for folders, so deep changes have to be found by listing the
    // folders again.
    expect_two_syncs_follow_the_share(h, dir, rclone.url(), dir.share());
    EXPECT_NE(stored_capabilities(h).find("\"collection_etags\":false"), std::string::npos) << stored_capabilities(h);
}

// Each test gets a new share, server and catalogue. The order of the members matters: the fake is
// built from the share's path, so the share is made before it and destroyed after it.
class OnFake : public ::testing::Test {
protected:
    ShareDir dir;
    FakePeer fake{dir.share()};
    Harness h;
};

TEST_F(OnFake, PropagatingEtagsPruneOnlyOnceSeenToPropagate) {
    write_file(dir.share(), "a/b/c/x.txt", "1");
    write_file(dir.share(), "side/s.txt", "s");
    auto ctx = h.context(fake.url());
    ASSERT_TRUE(sync_once(h, ctx));

    write_file(dir.share(), "a/b/c/y.txt", "2");
    // The ETags changed from the edited folder up to the root, which is the evidence that they
    // propagate. This run still lists the whole tree, and pruning starts with the next one.
    auto second = sync_once(h, ctx);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->retained.empty()) << "not pruned before propagation was seen";
    EXPECT_EQ(stored_capabilities(h), R"({"collection_etags":true,"depth_infinity":false,"etag_propagation":"seen"})");

    write_file(dir.share(), "a/b/c/z.txt", "3");
    auto third = sync_once(h, ctx);
    ASSERT_TRUE(third);
    // The folders above z.txt have new ETags and are listed again. Nothing changed under /side, so
    // its rows stay without a request for its contents.
    EXPECT_EQ(third->retained, (std::vector<std::string>{"/side"}));
    EXPECT_EQ(catalogue_tree(h), disk_tree(dir.share()));

    auto unchanged = sync_once(h, ctx);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->changes, 0u);
    // The empty string is the root's path: its own ETag is unchanged, so the whole tree is kept
    // with no change reported.
    EXPECT_EQ(unchanged->retained, (std::vector<std::string>{""}));
    EXPECT_EQ(catalogue_tree(h), disk_tree(dir.share()));
}

TEST_F(OnFake, AnInterruptedWalkNeverMakesTheNextOnePrune) {
    // With the folder "a" the root has 601 entries, enough for the first call to end before the
    // walk goes down into "a".
    for (int i = 0; i < 600; ++i) write_file(dir.share(), "r" + std::to_string(i), "r");
    write_file(dir.share(), "a/b/x.txt", "1");
    auto ctx = h.context(fake.url());
    ASSERT_TRUE(sync_once(h, ctx));
    write_file(dir.share(), "a/b/y.txt", "2");
    ASSERT_TRUE(sync_once(h, ctx)); // propagation seen here
    write_file(dir.share(), "a/b/z.txt", "3");
    // The last argument stops the run after one call. The root has been listed with its new ETag
    // by then, but z.txt has not been reached.
    auto cut = sync_once(h, ctx, 1);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->calls, 1u) << "the root's 601 entries fill the first call";
    // If this run took the root's ETag as proof that everything below was known, z.txt would stay
    // missing from the catalogue.
    auto next = sync_once(h, ctx);
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(catalogue_tree(h), disk_tree(dir.share()));
}

TEST_F(OnFake, AnswersFromOutsideTheRootAreErrorsNotEmptyListings) {
    write_file(dir.share(), "keep.txt", "k");
    auto ctx = h.context(fake.url());
    ASSERT_TRUE(sync_once(h, ctx));
    fake.faults(R"({"outside_root": true})");
    auto run = sync_once(h, ctx);
    ASSERT_FALSE(run);
    // Had the answer passed for an empty folder, the sync would have recorded keep.txt as deleted.
    // The failed run leaves the row in place.
    EXPECT_EQ(catalogue_tree(h), (std::set<std::string>{"F /keep.txt 1"}));
    EXPECT_FALSE(block_on(h.runtime, h.connector->list_children(ctx, "")));
}

TEST_F(OnFake, OddEntriesAreLeftOutAndBrokenBodiesFail) {
    write_file(dir.share(), "f.txt", "four");
    write_file(dir.share(), "sub/g.txt", "g");
    auto ctx = h.context(fake.url());

    // The faults add an entry with an encoded slash in its name and entries whose properties come
    // with a 404. They are left out one by one, and the rest of the listing still counts.
    fake.faults(R"({"slash_name": true, "mixed_status": true})");
    auto listed = block_on(h.runtime, h.connector->list_children(ctx, ""));
    ASSERT_TRUE(listed) << listed.error().display();
    ASSERT_EQ(listed->size(), 2u) << "neither a/b.txt nor the all-404 entry";
    EXPECT_EQ((*listed)[0].path, "/f.txt");
    EXPECT_EQ((*listed)[0].size, std::nullopt) << "its size came in a 404 propstat";
    EXPECT_EQ((*listed)[1].path, "/sub");

    fake.faults(R"({"cut_short": true})");
    auto cut = block_on(h.runtime, h.connector->list_children(ctx, ""));
    ASSERT_FALSE(cut);
    // Either kind will do: what matters is that half a body is an error and not a shorter listing.
    EXPECT_TRUE(cut.error().kind == NetworkErrorKind::Transient || cut.error().kind == NetworkErrorKind::Other)
        << cut.error().display();
}

TEST_F(OnFake, RenameRefusesATakenNameAndUploadsStayOnTheirOrigin) {
    write_file(dir.share(), "a.txt", "a");
    write_file(dir.share(), "b.txt", "b");
    auto ctx = h.context(fake.url());
    auto clash = block_on(h.runtime, h.connector->rename(ctx, "/a.txt", "b.txt"));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().display(), "Already exists: /b.txt");
    EXPECT_EQ(read_file(dir.share() / "b.txt"), "b");
    // 405 to MKCOL says only that something is there: here a file.
    auto over_file = block_on(h.runtime, h.connector->create_folder(ctx, "/a.txt"));
    ASSERT_FALSE(over_file);
    EXPECT_EQ(over_file.error().kind, NetworkErrorKind::AlreadyExists);
    EXPECT_TRUE(block_on(h.runtime, h.connector->create_folder(ctx, "/made")));
    EXPECT_TRUE(block_on(h.runtime, h.connector->create_folder(ctx, "/made"))) << "405 over a folder is success";

    ShareDir other_dir;
    FakePeer other(other_dir.share());
    // The raw string ends right after an opening quote, so the URL and "x.txt" complete a JSON
    // string value.
    fake.faults(R"({"put_redirect": ")" + other.url() + R"(x.txt"})");
    auto temp = platform::private_temp_dir();
    ASSERT_TRUE(temp);
    const auto local = *temp / "webdav-redirect-source.txt";
    std::ofstream(local) << "secret contents";
    auto sent = block_on(h.runtime, h.connector->upload(ctx, local, "/x.txt"));
    ASSERT_FALSE(sent);
    // A redirect to another origin is not followed, so the 307 itself comes back as the error.
    EXPECT_EQ(sent.error().display(), "PUT (HTTP 307)");
    EXPECT_EQ(other.request_log(), "") << "nothing, credentials least of all, went to the other origin";
    // This target lies on the same origin, so it is followed. The fake redirects that PUT as well,
    // and the limit of 3 ends the loop.
    fake.faults(R"({"put_redirect": ")" + fake.url() + R"(y.txt"})");
    auto looping = block_on(h.runtime, h.connector->upload(ctx, local, "/x.txt"));
    ASSERT_FALSE(looping);
    EXPECT_EQ(looping.error().message, "PUT redirected more than 3 times");
    std::filesystem::remove(local);
}

TEST_F(OnFake, FailedDownloadsLeaveNothingBehind) {
    write_file(dir.share(), "big.bin", std::string(200000, 'b'));
    auto ctx = h.context(fake.url());
    // Used as an empty local folder for the downloads, not as a share.
    ShareDir local;
    fake.faults(R"({"cut_short": true})");
    auto cut = block_on(h.runtime, h.connector->download_to_temp(ctx, "/big.bin", local.share()));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, NetworkErrorKind::Transient) << cut.error().display();
    // The part that did arrive must be gone after the failure, or each broken download would leave
    // a file in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(local.share()));

    fake.faults("{}");
    // The server would answer in full now, but the target folder does not exist, so the failure
    // comes from the local side and says so.
    auto missing = block_on(h.runtime, h.connector->download_to_temp(ctx, "/big.bin", local.share() / "absent"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("Writing temp file: ")) << missing.error().message;
    auto absent = block_on(h.runtime, h.connector->download_to_temp(ctx, "/none.bin", local.share()));
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().display(), "Not found: GET (HTTP 404)");
    EXPECT_TRUE(std::filesystem::is_empty(local.share()));
}

TEST_F(OnFake, AWrongPasswordIsAnAuthenticationFailure) {
    auto ctx = h.context(fake.url());
    // Replaces the password in this context alone. The harness and the fake keep theirs, so the
    // server's 401 is the cause of the failure.
    ctx.secrets["password"] = "wrong";
    auto probe = block_on(h.runtime, h.connector->test_connection(ctx));
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().kind, NetworkErrorKind::AuthenticationFailed);
    EXPECT_EQ(probe.error().message, "PROPFIND (HTTP 401)");
}

// The entry carries a resource type and nothing else. Files described this way have no size, and
// the tree comparisons below show them with 0.
std::string dav_response(const std::string& href, bool collection = false,
                         const std::string& status = "HTTP/1.1 200 OK") {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" +
           (collection ? "<D:collection/>" : "") + "</D:resourcetype></D:prop><D:status>" + status +
           "</D:status></D:propstat></D:response>";
}

std::string dav_body(const std::string& responses) {
    return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)" + responses + "</D:multistatus>";
}

// Wraps answers keyed by request path, such as "/dav/b/", in the form that the fake's fault
// setting takes.
std::string scripted(const support::json::Json& answers) { return support::json::Json{{"script", answers}}.dump(); }

TEST_F(OnFake, AFailedListingLeavesTheCursorToBeRetriedAndAVanishedFolderIsADeletion) {
    // 600 files and three folders at the root fill the first call, so the contents of a, b and c
    // are left for its cursor.
    for (int i = 0; i < 600; ++i) write_file(dir.share(), "r" + std::to_string(i), "r");
    for (const char* folder : {"a", "b", "c"}) write_file(dir.share(), std::string(folder) + "/x", "x");
    auto ctx = h.context(fake.url());
    auto first = block_on(h.runtime, h.connector->enumerate(ctx, std::nullopt));
    ASSERT_TRUE(first && first->has_more);
    fake.faults(scripted({{"/dav/b/", {{"status", 500}}}}));
    // The call fails as a whole: what it may have read of the other folders is not returned.
    auto failed = block_on(h.runtime, h.connector->enumerate(ctx, first->cursor));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, NetworkErrorKind::Transient);
    fake.faults("{}");
    std::filesystem::remove_all(dir.share() / "b");
    // The same cursor is used a second time, which works because the failed call did not use it
    // up.
    auto again = block_on(h.runtime, h.connector->enumerate(ctx, first->cursor));
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_FALSE(again->has_more);
    // The deletion of /b and the two files a/x and c/x. The 404 for a folder that was listed
    // earlier is news about that folder and not a failure of the walk.
    ASSERT_EQ(again->changes.size(), 3u);
    EXPECT_EQ(again->changes[0].path, "/b");
    EXPECT_TRUE(again->changes[0].deleted);
}

// Hrefs that climb back to an ancestor, name another folder's entries, or
// repeat a name are not children: each folder is listed once, no row has an
// empty path, and the first of two entries with one name wins.
TEST_F(OnFake, OnlyAFoldersOwnChildrenAreTakenFromItsListing) {
    write_file(dir.share(), "a/b/keep.txt", "k");
    // In the root's answer, stray.txt belongs to another folder and the second "same" repeats a
    // name, so the file entry stays. Names with a NUL, an escape character or a text direction
    // control are left out, while a backslash is an ordinary character and is kept. The answers
    // for a and a/b also name their ancestors, which would send the walk round in circles if they
    // were taken as children.
    fake.faults(scripted({
        {"/dav/",
         {{"body", dav_body(dav_response("/dav/", true) + dav_response("/dav/a/", true) +
                            dav_response("/dav/a/b/stray.txt") + dav_response("/dav/same") +
                            dav_response("/dav/same/", true) + dav_response("/dav/back%5Cslash.txt") +
                            dav_response("/dav/nul%00byte.txt") + dav_response("/dav/esc%1B.txt") +
                            dav_response("/dav/rlo%E2%80%AEtxt.exe") + dav_response("/dav/%E2%81%A6iso.txt"))}}},
        {"/dav/a/",
         {{"body",
           dav_body(dav_response("/dav/a/", true) + dav_response("/dav/", true) + dav_response("/dav/a/b/", true))}}},
        {"/dav/a/b/",
         {{"body", dav_body(dav_response("/dav/a/b/", true) + dav_response("/dav/a/", true) +
                            dav_response("/dav/a/b/keep.txt"))}}},
    }));
    auto ctx = h.context(fake.url());
    ASSERT_TRUE(sync_once(h, ctx));
    EXPECT_EQ(catalogue_tree(h),
              (std::set<std::string>{"D /a", "D /a/b", "F /a/b/keep.txt 0", "F /same 0", "F /back\\slash.txt 0"}));
    std::size_t listings = 0;
    std::istringstream log(fake.request_log());
    // Each line that holds a PROPFIND adds one, since the comparison converts to 0 or 1.
    for (std::string line; std::getline(log, line);) listings += line.find("\"PROPFIND\"") != std::string::npos;
    EXPECT_EQ(listings, 5u) << "the two probes and three folders, each once";
}

// One answer is bounded after any gzip is undone, and so is each text in it.
TEST_F(OnFake, OversizedListingsFailInsteadOfGrowing) {
    auto ctx = h.context(fake.url());
    // Left open on purpose: the repeated part follows it, and the closing tag is not needed
    // because reading must stop at the limit.
    const std::string head =
        R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)" + dav_response("/dav/", true);
    // One entry for x.txt is 163 bytes long, so 3,000,000 of them come to 489,000,000 bytes, past
    // the 268,435,456 of 256 MiB, though the gzip body sent is far smaller. The href in the second
    // case has over 70,000 characters against a limit of 65,536.
    struct Case {
        const char* what;
        support::json::Json answer;
        const char* error;
    } cases[] = {
        {"a gzip body inflating past the cap",
         {{"body", head}, {"repeat", {dav_response("/dav/x.txt"), 3'000'000}}, {"gzip", true}},
         "larger than 256 MiB"},
        {"an href past the text cap",
         {{"body", head + "<D:response><D:href>/dav/"}, {"repeat", {"a", 70'000}}},
         "text longer than 64 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.faults(scripted({{"/dav/", c.answer}}));
        auto listed = block_on(h.runtime, h.connector->list_children(ctx, ""));
        ASSERT_FALSE(listed);
        EXPECT_NE(listed.error().display().find(c.error), std::string::npos) << listed.error().display();
    }
}

// A folder far past what is held in memory is read whole, then handed on
// in batches while it is walked; an answer refused at its end (no entry
// for the folder, or broken after thousands of good entries) hands on
// nothing at all.
TEST_F(OnFake, ALargeFolderIsHandedOnInBatchesOnlyOnceItsAnswerReadWhole) {
    constexpr std::size_t CHILDREN = 9'000;
    std::string children;
    std::set<std::string> expected;
    for (std::size_t i = 0; i < CHILDREN; ++i) {
        auto name = fmt::format("f{:05}.txt", i);
        children += dav_response("/dav/" + name);
        expected.insert("/" + name);
    }
    // Kept apart from dav_body, which would add the closing tag that the broken body must not
    // reach.
    const std::string head = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)";
    struct Case {
        const char* what;
        std::string body;
        const char* error;
    } cases[] = {
        {"a valid answer", dav_body(dav_response("/dav/", true) + children), nullptr},
        {"no entry for the folder itself", dav_body(children), "does not describe that folder"},
        {"broken at its end", head + dav_response("/dav/", true) + children + "<D:response><D:href>/dav/z</D:wrong>",
         "Malformed WebDAV multistatus response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.faults(scripted({{"/dav/", {{"body", c.body}}}}));
        auto ctx = h.context(fake.url());
        std::vector<std::size_t> batches;
        std::set<std::string> handed;
        // enumerate passes full batches to this hook and waits for each one. The lambda is a
        // coroutine that uses its captures while it runs, and ctx, batches and handed all outlive
        // the block_on call.
        ctx.take_changes =
            [&](std::vector<models::change_item::ChangeItem> changes) -> asio::awaitable<network::types::Result<void>> {
            batches.push_back(changes.size());
            for (const auto& change : changes) handed.insert(change.path);
            co_return network::types::Result<void>{};
        };
        auto listed = block_on(h.runtime, h.connector->enumerate(ctx, std::nullopt));
        if (c.error) {
            ASSERT_FALSE(listed);
            EXPECT_NE(listed.error().display().find(c.error), std::string::npos) << listed.error().display();
            // The fault lies at the end or in a missing entry, so it is known only after thousands
            // of good children. An empty list shows that none was handed on before the answer had
            // been read to its end.
            EXPECT_TRUE(batches.empty());
            continue;
        }
        ASSERT_TRUE(listed) << listed.error().display();
        // The last children come back in the answer and not through the hook, so both have to be
        // gathered to make up the 9000.
        for (const auto& change : listed->changes) handed.insert(change.path);
        EXPECT_EQ(handed, expected);
        ASSERT_FALSE(batches.empty());
        for (std::size_t size : batches) EXPECT_LE(size, 1000u);
        EXPECT_LT(listed->changes.size(), 1000u) << "what is left for the answer itself";
    }
}

TEST(WebDavRegistry, StartUpFilesTheConnectorUnderItsId) {
    support::Runtime runtime{1, 1};
    network::registry::ConnectorRegistry registry;
    // Registration needs no server and sends no request. The connector is then found by its id and
    // used through the registry alone.
    network::webdav::register_webdav_connector(registry, std::nullopt, runtime.blocking_pool().get_executor());
    auto found = registry.get("webdav");
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->descriptor().display_name, "WebDAV");
    EXPECT_EQ((*found)->endpoint_identity({{"server_url", "https://h/dav"}, {"username", "u"}}).display, "h/dav");
}

} // namespace

} // namespace quillmoor::testing::dav
