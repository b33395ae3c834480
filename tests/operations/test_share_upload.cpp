// The verified upload onto S3 against our canned S3, which can fail a PUT or
// keep a short body: the requests each file costs, and what is left under the
// target's name when a PUT fails or arrives short.
#include <fstream>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "network/s3/descriptor.hpp"
#include "network/s3/s3_peers.hpp"
#include "operations/network_ops/upload.hpp"
#include "support/json.hpp"

namespace quillmoor::operations::network_ops {
namespace {

using Json = support::json::Json;
using Lines = std::vector<std::string>;

// One runtime and one stub process serve the whole suite, while the endpoint and the temporary
// folder are made anew for each test.
class ShareUploadOnStub : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_runtime = std::make_unique<support::Runtime>(2, 1);
        s_stub = testing::PeerProcess::s3_stub();
    }
    static void TearDownTestSuite() {
        // Taken down in the reverse order of creation.
        s_stub.reset();
        s_runtime.reset();
    }
    void SetUp() override {
        // The stub outlives a single test, so what an earlier one stored or set up has to be
        // cleared first.
        call("POST", "/_stub/reset");
        m_endpoint.connector = network::s3::make_s3_connector();
        m_endpoint.context = testing::s3_context(s_stub->port(), "media");
        m_endpoint.capabilities = network::s3::s3_protocol_descriptor().capabilities;
        // Answers at once without waiting, so pauses asked for through the endpoint cost the tests
        // no time.
        m_endpoint.sleep = [](std::chrono::milliseconds) -> asio::awaitable<bool> { co_return true; };
        // The temporary stream is closed at the end of this statement, so the five bytes are in
        // the file before a test uploads it.
        std::ofstream(m_dir / "a.txt") << "new!!";
    }

    std::string call(const std::string& method, const std::string& route, std::string body = "") {
        return testing::control(*s_runtime, method, s_stub->url(route), std::move(body));
    }
    // The tests pass an empty array to withdraw the faults set before.
    void fault(Json faults) { call("POST", "/_stub/faults", faults.dump()); }
    Lines held() { return Json::parse(call("GET", "/_stub/keys")).get<Lines>(); }
    // Reads through an ordinary signed GET, which also meets the stub's faults and log, unlike the
    // control routes.
    std::string body_of(const std::string& key) {
        return testing::signed_request(*s_runtime, m_endpoint.context, "GET", key).body;
    }
    void signed_delete(const std::string& key) {
        testing::signed_request(*s_runtime, m_endpoint.context, "DELETE", key);
    }
    // The methods of the requests so far, the stub's own control routes left out.
    Lines methods() {
        Lines out;
        for (const auto& r : Json::parse(call("GET", "/_stub/log"))) out.push_back(r["method"].get<std::string>());
        return out;
    }

    static inline std::unique_ptr<support::Runtime> s_runtime;
    static inline std::unique_ptr<testing::PeerProcess> s_stub;
    testing::TempDir m_dir;
    NetworkEndpoint m_endpoint;
};

TEST_F(ShareUploadOnStub, PutFailuresLeaveTheOldObjectAndEachFileCostsAPutAndAHead) {
    struct Case {
        const char* name;
        Json faults;
        bool succeeds;
        Lines requests;
        std::string left;
    };
    // With nth set to 1 the first PUT alone fails, so a second one follows and then the HEAD that
    // checks the size. Without nth each PUT fails: the upload gives up after three and sends no
    // HEAD, and the old object is still there.
    const std::vector<Case> cases{
        {"clean", Json::array(), true, {"PUT", "HEAD"}, "new!!"},
        {"one transient failure",
         Json::array({{{"op", "put"}, {"kind", "status_500"}, {"nth", 1}}}),
         true,
         {"PUT", "PUT", "HEAD"},
         "new!!"},
        {"failing for good",
         Json::array({{{"op", "put"}, {"kind", "status_500"}}}),
         false,
         {"PUT", "PUT", "PUT"},
         "old bytes"},
    };
    for (const auto& c : cases) {
        call("POST", "/_stub/reset");
        ASSERT_EQ(testing::signed_request(*s_runtime, m_endpoint.context, "PUT", "docs/a.txt", "old bytes").status,
                  200);
        // The PUT that stored the old bytes is already in the log, so the upload's own requests
        // begin at this index.
        auto log_start = methods().size();
        fault(c.faults);
        auto placed = testing::run(*s_runtime, upload_with_integrity(m_endpoint, m_dir / "a.txt", "/docs/a.txt"));
        EXPECT_EQ(placed.has_value(), c.succeeds) << c.name << ": " << (placed ? "" : placed.error());
        if (placed) {
            EXPECT_EQ(placed->path, "/docs/a.txt") << c.name;
            EXPECT_EQ(placed->size, 5u) << c.name;
        } else {
            EXPECT_NE(placed.error().find("HTTP 500"), std::string::npos) << c.name << ": " << placed.error();
        }
        // The log has to be read before body_of below, whose GET would otherwise be counted with
        // the upload's requests.
        auto all = methods();
        EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(log_start), all.end()), c.requests) << c.name;
        fault(Json::array());
        EXPECT_EQ(body_of("docs/a.txt"), c.left) << c.name;
        EXPECT_EQ(held(), Lines{"docs/a.txt"}) << c.name << ": no temporary name, nothing else";
    }
}

TEST_F(ShareUploadOnStub, AShortObjectJustWrittenIsRemovedAndReported) {
    // An unrelated object in the same folder shows that the removal takes the target alone.
    testing::signed_request(*s_runtime, m_endpoint.context, "PUT", "docs/keep.txt", "other file");
    // The stub accepts the PUT but keeps 4 of the 5 bytes, so the failure comes to light in the
    // size check and not in the PUT's status.
    fault(Json::array({{{"op", "put"}, {"kind", "short_body"}}}));
    auto placed = testing::run(*s_runtime, upload_with_integrity(m_endpoint, m_dir / "a.txt", "/docs/a.txt"));
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(),
              "Upload verification failed: size mismatch (4 != 5); the incomplete upload was removed from the share");
    EXPECT_EQ(held(), Lines{"docs/keep.txt"});

    // A short object whose name is also a folder's is left, and so is the folder.
    testing::signed_request(*s_runtime, m_endpoint.context, "PUT", "docs/a.txt/inner.txt", "inside");
    // The short_body fault is still in force, so this upload arrives short as well. This time
    // docs/a.txt is also the prefix of another key, and the short object stays.
    auto beside = testing::run(*s_runtime, upload_with_integrity(m_endpoint, m_dir / "a.txt", "/docs/a.txt"));
    ASSERT_FALSE(beside);
    EXPECT_EQ(beside.error(), "Upload verification failed: size mismatch (4 != 5); the incomplete upload was left on "
                              "the share beside a folder of that name");
    EXPECT_EQ(held(), (Lines{"docs/a.txt", "docs/a.txt/inner.txt", "docs/keep.txt"}));
    // Both are deleted by hand because the upload left them, and the last key list below expects
    // them gone.
    signed_delete("docs/a.txt");
    signed_delete("docs/a.txt/inner.txt");

    // An empty file is verified like any other.
    fault(Json::array());
    // Opening the stream creates the file; nothing is written to it.
    std::ofstream(m_dir / "empty.txt").flush();
    auto empty = testing::run(*s_runtime, upload_with_integrity(m_endpoint, m_dir / "empty.txt", "/docs/empty.txt"));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->size, 0u);

    // No file of this name was ever made, so the upload fails on the local side, and the key list
    // below shows that nothing was stored for it.
    auto vanished = testing::run(*s_runtime, upload_with_integrity(m_endpoint, m_dir / "gone.txt", "/docs/gone.txt"));
    ASSERT_FALSE(vanished);
    EXPECT_TRUE(vanished.error().starts_with("Failed to read local file metadata: ")) << vanished.error();
    EXPECT_EQ(held(), (Lines{"docs/empty.txt", "docs/keep.txt"}));
}

} // namespace
} // namespace quillmoor::operations::network_ops
