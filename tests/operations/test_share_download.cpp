// Downloads from a share against our canned S3, whose listing can promise
// more bytes than its answer then carries (with a Content-Length to match).
#include <gtest/gtest.h>

#include "helpers/folder_arrivals.hpp"
#include "helpers/fs_fixtures.hpp"
#include "helpers/loop_volume.hpp"
#include "helpers/temp_dir.hpp"
#include "models/change_item.hpp"
#include "network/s3/descriptor.hpp"
#include "network/s3/s3_peers.hpp"
#include "operations/local/partial_copies.hpp"
#include "operations/network_ops/staging.hpp"
#include "platform/sys_process.hpp"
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

// The name a download was staged under: the one "made" arrival.
std::string staged_name(const std::vector<std::string>& arrivals) {
    for (const auto& arrival : arrivals)
        if (arrival.starts_with("made ")) return arrival.substr(5);
    return "";
}

// Into a folder of the disk the test runs on and into one on another file
// system (an ext4 volume, as a USB disk would be): the bytes are staged
// under a partial name in the destination folder itself, so the complete
// file is renamed into place there, never copied from elsewhere.
TEST_F(ShareDownloadOnStub, ADownloadIsStagedBesideItsTargetOnAnyFileSystem) {
    testing::TempDir memory(testing::SHM_BASE);
    testing::LoopVolume stick(m_dir.path(), "stick");
    std::vector<std::filesystem::path> folders{m_dir.path() / "here", memory.path() / "there"};
    const bool mounted = stick.mount();
    if (mounted) folders.push_back(stick.mount_point() / "stick folder");
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.string());
        std::filesystem::create_directories(folder);
        testing::FolderArrivals arrivals(folder);
        auto placed = testing::run(*s_runtime, download_into_place(m_endpoint, "/a.txt", folder / "a.txt", 5));
        ASSERT_TRUE(placed) << placed.error();
        auto seen = arrivals.take();
        std::string staged = staged_name(seen);
        EXPECT_EQ(local::partial_copy_owner(staged), platform::sys::current_pid()) << staged;
        EXPECT_EQ(seen, (std::vector<std::string>{"made " + staged, "renamed a.txt"}));
        EXPECT_EQ(testing::names_in(folder), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(testing::read_file(folder / "a.txt"), "12345");
    }
    if (!mounted) GTEST_SKIP() << "the ext4 volume needs loop mounts (root); tmpfs and disk were checked";
}

// A download cut short (the listing promised more), refused by the server,
// or cancelled leaves only what the folder held before: the existing file
// keeps its bytes and no partial file stays.
TEST_F(ShareDownloadOnStub, AFailedDownloadLeavesTheExistingFileAndNoPartialOne) {
    struct Case {
        const char* label;
        const char* faults;
        std::string remote;
        std::optional<std::uint64_t> listed;
        bool cancel;
    };
    const Case cases[] = {
        {"cut short", "[]", "/a.txt", 10, false},
        {"refused", "[]", "/absent.txt", std::nullopt, false},
        {"server error", R"([{"op": "get", "kind": "status_500"}])", "/a.txt", 5, false},
        {"cancelled", "[]", "/a.txt", 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        call("POST", "/_stub/faults", c.faults);
        std::filesystem::path folder = m_dir.path() / c.label;
        std::filesystem::create_directories(folder);
        testing::write_file(folder / "a.txt", "previous");
        std::stop_source stop;
        if (c.cancel) stop.request_stop();
        NetworkEndpoint endpoint = m_endpoint;
        endpoint.context.cancel = stop.get_token();
        testing::FolderArrivals arrivals(folder);
        auto placed = testing::run(*s_runtime, download_into_place(endpoint, c.remote, folder / "a.txt", c.listed));
        EXPECT_FALSE(placed);
        EXPECT_EQ(testing::read_file(folder / "a.txt"), "previous");
        EXPECT_EQ(testing::names_in(folder), std::vector<std::string>{"a.txt"});
        for (const auto& arrival : arrivals.take()) EXPECT_FALSE(arrival.ends_with(" a.txt")) << arrival;
    }
}

} // namespace
} // namespace quillmoor::operations::network_ops
