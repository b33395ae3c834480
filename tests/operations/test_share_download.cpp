// Downloads from a share against our canned S3, whose listing can promise
// more bytes than its answer then carries (with a Content-Length to match).
#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "models/change_item.hpp"
#include "network/s3/descriptor.hpp"
#include "network/s3/s3_peers.hpp"
#include "operations/network_ops/staging.hpp"
#include "support/json.hpp"

namespace quillmoor::operations::network_ops {
namespace {

using Json = support::json::Json;

class ShareDownloadOnStub : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_runtime = std::make_unique<support::Runtime>(2, 1);
        s_stub = testing::PeerProcess::s3_stub();
    }
    static void TearDownTestSuite() {
        s_stub.reset();
        s_runtime.reset();
    }
    void SetUp() override {
        call("POST", "/_stub/reset");
        m_endpoint.connector = network::s3::make_s3_connector();
        m_endpoint.context = testing::s3_context(s_stub->port(), "media");
        m_endpoint.capabilities = network::s3::s3_protocol_descriptor().capabilities;
        m_endpoint.sleep = [](std::chrono::milliseconds) -> asio::awaitable<bool> { co_return true; };
        testing::signed_request(*s_runtime, m_endpoint.context, "PUT", "a.txt", "12345");
    }
    std::string call(const std::string& method, const std::string& route, std::string body = "") {
        return testing::control(*s_runtime, method, s_stub->url(route), std::move(body));
    }
    // The size the share's listing gives the one object.
    std::optional<std::uint64_t> listed_size() {
        auto batch = testing::run(*s_runtime, m_endpoint.connector->enumerate(m_endpoint.context, std::nullopt));
        EXPECT_TRUE(batch) << batch.error().display();
        for (const auto& item : batch ? batch->changes : std::vector<models::change_item::ChangeItem>{})
            if (item.path == "/a.txt")
                return item.size ? std::optional(static_cast<std::uint64_t>(*item.size)) : std::nullopt;
        return std::nullopt;
    }

    static inline std::unique_ptr<support::Runtime> s_runtime;
    static inline std::unique_ptr<testing::PeerProcess> s_stub;
    testing::TempDir m_dir;
    NetworkEndpoint m_endpoint;
};

TEST_F(ShareDownloadOnStub, ACopyShorterThanTheListingIsRefusedAndRemoved) {
    call("POST", "/_stub/faults", R"([{"op": "list", "kind": "listed_size", "size": 10}])");
    auto listed = listed_size();
    ASSERT_EQ(listed, 10u);
    auto staged = testing::run(*s_runtime, download_to_staging(m_endpoint, "/a.txt", m_dir.path(), listed));
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), "The download of /a.txt gave 5 bytes where the share lists 10; the file may have "
                              "changed since the last sync. Sync the source and try again.");
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.path())) << "no partial copy is left";
}

TEST_F(ShareDownloadOnStub, ACopyOfTheListedLengthOrOfAnUnknownOneIsKept) {
    const std::optional<std::uint64_t> sizes[] = {5, 0, std::nullopt};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size ? std::to_string(*size) : "none");
        auto staged = testing::run(*s_runtime, download_to_staging(m_endpoint, "/a.txt", m_dir.path(), size));
        ASSERT_TRUE(staged) << staged.error();
        EXPECT_EQ(std::filesystem::file_size(*staged), 5u);
        std::filesystem::remove(*staged);
    }
}

} // namespace
} // namespace quillmoor::operations::network_ops
