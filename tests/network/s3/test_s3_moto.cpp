// The connector against moto's standalone S3 server on loopback.
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "helpers/log_capture.hpp"
#include "helpers/temp_dir.hpp"
#include "models/change_item.hpp"
#include "platform/child_process.hpp"
#include "s3_peers.hpp"

namespace quillmoor::network::s3 {
namespace {

using connector::ConnectionContext;
using Lines = std::vector<std::string>;
using testing::run;

// A file that cannot be opened reads as an empty string, so callers first assert that the download
// succeeded.
std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Shares one moto server and one runtime across the suite. Tests stay apart because each gets its
// own bucket, and its own connector and directory through the fixture object that GoogleTest
// builds anew for every test.
class S3OnMoto : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_runtime = std::make_unique<support::Runtime>(2, 1);
        s_moto = testing::PeerProcess::moto();
    }
    // Static members would otherwise last until the program exits, so the peer process is stopped
    // here, before the runtime.
    static void TearDownTestSuite() {
        s_moto.reset();
        s_runtime.reset();
    }

    void SetUp() override {
        // A bucket of its own for every test.
        std::string bucket = "t-" + std::to_string(++s_buckets);
        m_ctx = testing::s3_context(s_moto->port(), bucket);
        // The empty key makes this a PUT on the bucket itself, which creates it. A failed ASSERT
        // in SetUp keeps the test body from running.
        ASSERT_EQ(testing::signed_request(*s_runtime, m_ctx, "PUT", "").status, 200);
    }

    template <class T> T go(asio::awaitable<T> task) { return run(*s_runtime, std::move(task)); }

    // Uploads from one scratch file, m_dir / "upload", that is truncated each time and stays
    // behind in m_dir. A failed ASSERT here leaves only this helper, not the calling test.
    void put_file(const std::string& remote, const std::string& content) {
        auto local = m_dir / "upload";
        std::ofstream(local, std::ios::binary | std::ios::trunc) << content;
        auto done = go(m_s3->upload(m_ctx, local, remote));
        ASSERT_TRUE(done) << done.error().display();
        EXPECT_EQ(done->size, content.size());
    }

    // The whole sweep, call after call, as "D /path" and "F /path" lines.
    Lines sweep() {
        Lines out;
        std::optional<std::string> cursor;
        do {
            // The first call passes no cursor. Each later one hands back the cursor of the batch
            // before, and a batch without one ends the sweep.
            auto batch = go(m_s3->enumerate(m_ctx, cursor));
            EXPECT_TRUE(batch) << batch.error().display();
            // EXPECT does not stop the function, so this return keeps a failed batch from being
            // dereferenced; the caller then compares a short list.
            if (!batch) return out;
            for (const auto& item : batch->changes) out.push_back((item.is_folder ? "D " : "F ") + item.path);
            cursor = batch->cursor;
        } while (cursor);
        return out;
    }

    Lines children(const std::string& folder) {
        auto listed = go(m_s3->list_children(m_ctx, folder));
        EXPECT_TRUE(listed) << listed.error().display();
        Lines out;
        if (listed)
            for (const auto& e : *listed) out.push_back((e.is_dir ? "D " : "F ") + e.path);
        return out;
    }

    static inline std::unique_ptr<support::Runtime> s_runtime;
    static inline std::unique_ptr<testing::PeerProcess> s_moto;
    static inline int s_buckets = 0;
    // The cast is unchecked and relies on the factory making an S3Connector.
    std::shared_ptr<S3Connector> m_s3 = std::static_pointer_cast<S3Connector>(make_s3_connector());
    ConnectionContext m_ctx;
    testing::TempDir m_dir;
};

TEST_F(S3OnMoto, WritesReadsAndListsFilesAndFolders) {
    auto probe = go(m_s3->test_connection(m_ctx));
    ASSERT_TRUE(probe) << probe.error().display();
    // The name t-1 holds only while this test is the first of the suite to take a bucket, as
    // s_buckets counts up once per test. A test placed before it would change the number.
    EXPECT_EQ(probe->message, "Bucket \"t-1\" reachable (us-east-1)") << "an empty bucket passes";
    EXPECT_EQ(sweep(), Lines{});

    // The space, plus sign, brackets and non-ASCII letters all need percent-encoding, so a mistake
    // in signing or URL building would show here.
    put_file("/docs/a b+c.txt", "hello");
    put_file("/é/ü (1).txt", "non-ascii");
    ASSERT_TRUE(go(m_s3->create_folder(m_ctx, "/empty")));
    ASSERT_TRUE(go(m_s3->create_folder(m_ctx, "/empty"))) << "creating it again rewrites the marker";

    auto file = go(m_s3->stat(m_ctx, "/docs/a b+c.txt"));
    // Two levels are checked: the outer value says the call succeeded, the inner one that the
    // entry exists. A missing entry is thus a success holding nothing, as /nothing.txt shows
    // below.
    ASSERT_TRUE(file && *file);
    EXPECT_EQ((*file)->size, 5u);
    EXPECT_TRUE((*file)->modified);
    auto folder = go(m_s3->stat(m_ctx, "/empty/"));
    ASSERT_TRUE(folder && *folder) << "stat trims the slash";
    EXPECT_TRUE((*folder)->is_dir);
    EXPECT_TRUE((*folder)->modified) << "the marker's time";
    auto root = go(m_s3->stat(m_ctx, "/"));
    EXPECT_TRUE(root && *root && (*root)->is_dir);
    auto missing = go(m_s3->stat(m_ctx, "/nothing.txt"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    EXPECT_EQ(children("/"), (Lines{"D /docs", "D /empty", "D /é"}));
    EXPECT_EQ(children("/docs"), (Lines{"F /docs/a b+c.txt"}));
    // The folder's own marker key lies under its listing prefix but must not appear as its child.
    EXPECT_EQ(children("/empty"), Lines{});
    // Unlike stat, list_children does not trim the slash.
    EXPECT_EQ(go(m_s3->list_children(m_ctx, "/docs/")).error().message, "Invalid path (trailing slash): /docs/");

    auto local = go(m_s3->download_to_temp(m_ctx, "/é/ü (1).txt", m_dir.path()));
    ASSERT_TRUE(local) << local.error().display();
    EXPECT_EQ(local->parent_path(), m_dir.path());
    EXPECT_TRUE(local->filename().string().starts_with("s3-")) << *local;
    // ü, the space and the opening bracket give three underscores, then comes 1, then one for the
    // closing bracket. Counting ü by bytes would give four in front.
    EXPECT_TRUE(local->filename().string().ends_with("-___1_.txt")) << "one _ for each character, ü included";
    EXPECT_EQ(read_text(*local), "non-ascii");
    struct stat st {};
    ASSERT_EQ(::stat(local->c_str(), &st), 0);
    // Only the owner may read or write the downloaded copy.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder's line comes before the first entry below it. /empty is known from its marker
    // alone, /docs and /é from the files inside them.
    EXPECT_EQ(sweep(), (Lines{"D /docs", "F /docs/a b+c.txt", "D /empty", "D /é", "F /é/ü (1).txt"}));
}

TEST_F(S3OnMoto, FailedDownloadLeavesNoFile) {
    auto failed = go(m_s3->download_to_temp(m_ctx, "/absent.txt", m_dir.path()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, types::NetworkErrorKind::NotFound);
    // This test uploads nothing through put_file, so m_dir starts empty and anything found here
    // would come from the download.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
}

// The payload hash of an upload is read on the blocking pool; the object
// must still arrive whole, across a 64 KiB read boundary.
TEST_F(S3OnMoto, UploadHashedOnTheBlockingPoolArrivesWhole) {
    auto pooled = std::static_pointer_cast<S3Connector>(make_s3_connector(s_runtime->blocking_pool().get_executor()));
    std::string content;
    // Counting upwards keeps distant stretches of the text different, so a lost or repeated block
    // shows. The loop stops at 131089 bytes or slightly more, which needs a third 64 KiB read.
    for (int i = 0; content.size() < 65536 * 2 + 17; ++i) content += std::to_string(i) + ",";
    auto local = m_dir / "big-upload";
    std::ofstream(local, std::ios::binary) << content;
    auto done = go(pooled->upload(m_ctx, local, "/pooled.txt"));
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(done->size, content.size());
    auto back = go(pooled->download_to_temp(m_ctx, "/pooled.txt", m_dir.path()));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(read_text(*back), content);

    // An error raised on the pool must reach the caller with the same wording as a direct
    // file_payload_hash.
    auto missing = go(pooled->upload(m_ctx, m_dir / "absent", "/absent.txt"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("Reading local file: ")) << missing.error().message;
}

TEST_F(S3OnMoto, CopiesMovesRenamesAndDeletes) {
    put_file("/src/1.txt", "one");
    put_file("/src/sub/2.txt", "two");
    put_file("/other.txt", "other");

    ASSERT_TRUE(go(m_s3->copy_entry(m_ctx, "/src", "/dst")));
    // This overwrites the copied "one" with "other". The rename that follows takes a bare name,
    // not a path, so the result is /dst/uno.txt and must read "other".
    ASSERT_TRUE(go(m_s3->copy_entry(m_ctx, "/other.txt", "/dst/1.txt"))) << "an existing key is replaced";
    ASSERT_TRUE(go(m_s3->rename(m_ctx, "/dst/1.txt", "uno.txt")));
    ASSERT_TRUE(go(m_s3->move_entry(m_ctx, "/src", "/moved")));
    EXPECT_EQ(sweep(), (Lines{"D /dst", "D /dst/sub", "F /dst/sub/2.txt", "F /dst/uno.txt", "D /moved",
                              "F /moved/1.txt", "D /moved/sub", "F /moved/sub/2.txt", "F /other.txt"}));
    auto copied = go(m_s3->download_to_temp(m_ctx, "/dst/uno.txt", m_dir.path()));
    ASSERT_TRUE(copied);
    EXPECT_EQ(read_text(*copied), "other");

    ASSERT_TRUE(go(m_s3->delete_entry(m_ctx, "/moved/sub")));
    ASSERT_TRUE(go(m_s3->delete_entry(m_ctx, "/other.txt")));
    // /moved/sub had no marker, so it disappears along with its single file, while /moved remains
    // through 1.txt.
    EXPECT_EQ(sweep(),
              (Lines{"D /dst", "D /dst/sub", "F /dst/sub/2.txt", "F /dst/uno.txt", "D /moved", "F /moved/1.txt"}));

    EXPECT_EQ(go(m_s3->delete_entry(m_ctx, "/nope.txt")).error(), types::NetworkError::not_found("/nope.txt"));
    EXPECT_EQ(go(m_s3->move_entry(m_ctx, "/nope", "/x")).error(), types::NetworkError::not_found("/nope"));
    // The root is refused because an empty relative path has no key; otherwise it would stand for
    // everything in the source.
    EXPECT_EQ(go(m_s3->delete_entry(m_ctx, "/")).error().message, "The source root has no object key");
    EXPECT_EQ(sweep().size(), 6u) << "deleting the root deleted nothing";
}

// moto keeps such keys raw, as S3 does; a request naming one could reach
// another object once a client or server tidies the path.
TEST_F(S3OnMoto, KeysWithDotAndEmptySegmentsAreLeftAlone) {
    // Sent as raw signed requests because the connector's own calls refuse such paths.
    for (std::string key : {"victim.txt", "dir/ok.txt", "dir/../victim.txt", "dir/./x", "dir//y"})
        ASSERT_EQ(testing::signed_request(*s_runtime, m_ctx, "PUT", key, "data").status, 200) << key;
    testing::LogCapture log("quillmoor_lib::network::s3");
    EXPECT_EQ(sweep(), (Lines{"D /dir", "F /dir/ok.txt", "F /victim.txt"}));
    ASSERT_TRUE(go(m_s3->copy_entry(m_ctx, "/dir", "/copy")));
    ASSERT_TRUE(go(m_s3->delete_entry(m_ctx, "/dir")));
    // Three of the five keys have such a segment. The capture covers the sweep, the copy and the
    // delete, so the count may be higher than three.
    EXPECT_GE(log.count_containing("it has an empty, '.' or '..' segment"), 3u);
    EXPECT_EQ(sweep(), (Lines{"D /copy", "F /copy/ok.txt", "F /victim.txt"}));
    // If "dir/../victim.txt" were tidied, deleting /dir would have removed this object, which lies
    // outside the folder.
    EXPECT_EQ(testing::signed_request(*s_runtime, m_ctx, "GET", "victim.txt").status, 200);
    EXPECT_EQ(testing::signed_request(*s_runtime, m_ctx, "GET", "dir/../victim.txt").status, 200)
        << "the raw key is still there, untouched";
}

TEST(S3OnMotoWithSignatures, WrongKeyOrSecretIsAnAuthenticationFailure) {
    support::Runtime runtime(2, 1);
    auto moto = testing::PeerProcess::moto();
    auto made = platform::child::run_child(
        "/usr/bin/env",
        {"python3", std::string(QM_SOURCE_DIR) + "/tests/peers/moto_access_key.py", std::to_string(moto->port())},
        std::chrono::seconds(60));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->code, 0) << made->errors;
    // The script prints the key ID, a space and the secret. The ID ends at the first space, the
    // secret is the rest, and its closing newline must go because it would otherwise become part
    // of the signing key.
    std::string key_id = made->output.substr(0, made->output.find(' '));
    std::string secret = made->output.substr(key_id.size() + 1);
    secret.erase(secret.find_last_not_of("\n") + 1);

    auto good = testing::s3_context(moto->port(), "signed", secret, key_id);
    ASSERT_EQ(testing::signed_request(runtime, good, "PUT", "").status, 200);
    ASSERT_EQ(testing::signed_request(runtime, good, "PUT", "plain.txt", "hi").status, 200);
    auto s3 = make_s3_connector();
    testing::TempDir dir;
    auto fetched = run(runtime, s3->download_to_temp(good, "/plain.txt", dir.path()));
    ASSERT_TRUE(fetched) << fetched.error().display();

    // The first pair has a known key ID with a wrong secret, the second an unknown key ID. Both
    // must end in the same kind of error.
    for (const auto& bad : {testing::s3_context(moto->port(), "signed", secret + "x", key_id),
                            testing::s3_context(moto->port(), "signed", secret, "AKIANOSUCHKEY0000000")}) {
        auto refused = run(runtime, s3->download_to_temp(bad, "/plain.txt", dir.path()));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, types::NetworkErrorKind::AuthenticationFailed) << refused.error().display();
    }
    // The one file is the successful download made before the loop; the refused attempts must add
    // none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no partial file is left";
}

} // namespace
} // namespace quillmoor::network::s3
