/*
 * Runs the updater's check and download against a real HTTPS server on loopback. The suite shares
 * one server and one certificate; tests steer the server by writing files into its root folder,
 * such as `answer.json` for the description and `status` for the HTTP status, and read
 * `requests.log` to see what was asked. The fixture's `check` and `download` block until the
 * asynchronous call is done. The last test needs no server, only an address template.
 */
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "helpers/archive_fixtures.hpp"
#include "helpers/http_peer.hpp"
#include "helpers/temp_dir.hpp"
#include "support/runtime.hpp"
#include "updater/update_peer.hpp"
#include "updater/updater.hpp"

namespace quillmoor::updater {
namespace {

namespace fs = std::filesystem;

// One HTTPS update service on loopback for the suite, trusted by its key pin.
class UpdateService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testing::TempDir>();
        fs::create_directories(s_dir->path() / "root");
        s_cert = testing::make_self_signed_cert(s_dir->path(), "service");
        s_peer = std::make_unique<testing::UpdatePeer>(s_dir->path() / "root", s_cert);
    }
    static void TearDownTestSuite() {
        // The server goes first, since it serves from the folder that `s_dir` owns.
        s_peer.reset();
        s_dir.reset();
    }
    void SetUp() override {
        // The server outlives each test, so a leftover answer or status would leak into the next
        // one. Packages such as `p` are not cleared; a test that downloads one writes it first.
        for (const char* name : {"answer.json", "status", "requests.log"}) fs::remove(root() / name);
    }

    static fs::path root() { return s_dir->path() / "root"; }
    static void put(const std::string& name, const std::string& content) { std::ofstream(root() / name) << content; }

    static UpdaterSettings settings() {
        UpdaterSettings s;
        s.endpoint = s_peer->url("/api/v1/update/{{target}}/{{arch}}/{{current_version}}");
        s.current_version = "1.8.2";
        // The certificate is self-signed and has no chain to check, so the pin is what ties the
        // connection to this server.
        s.tls = http::TlsVerification::AcceptAny;
        s.pin = s_cert->pin;
        s.read_timeout = std::chrono::milliseconds(2000);
        return s;
    }

    static void offer(const std::string& version) {
        put("answer.json", R"({"version": ")" + version + R"(", "notes": "n", "url": ")" + s_peer->url("/files/p") +
                               R"(", "signature": "c2ln"})");
    }

    std::expected<std::optional<UpdateManifest>, std::string> check(UpdaterSettings s = settings()) {
        // The `updater::` prefix is needed: a plain `check` would find this member function.
        return support::block_on(m_runtime, updater::check(std::move(s)));
    }

    struct Seen {
        std::mutex mutex;
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks;
    };
    std::expected<std::string, std::string> download(const std::string& url, Seen* seen = nullptr,
                                                     UpdaterSettings s = settings()) {
        // The callback keeps the bare pointer, so `seen` has to outlive the download; it does,
        // because `block_on` waits for the result. The lock covers the case that the callback runs
        // on a thread of the runtime.
        ChunkProgress progress = [seen](std::uint64_t done, std::optional<std::uint64_t> total) {
            if (!seen) return;
            std::lock_guard lock(seen->mutex);
            seen->chunks.emplace_back(done, total);
        };
        return support::block_on(m_runtime, updater::download(std::move(s), url, progress));
    }

    support::Runtime m_runtime{2, 1};
    static inline std::unique_ptr<testing::TempDir> s_dir;
    static inline std::optional<testing::SelfSignedCert> s_cert;
    static inline std::unique_ptr<testing::UpdatePeer> s_peer;
};

TEST_F(UpdateService, OffersOnlyANewerRelease) {
    struct Case {
        const char* offered;
        bool newer;
    };
    for (auto c : {Case{"2.0.0", true}, Case{"1.8.3", true}, Case{"1.8.2", false}, Case{"1.7.9", false}}) {
        offer(c.offered);
        auto found = check();
        ASSERT_TRUE(found) << c.offered << ": " << found.error();
        // The outer result says whether the check worked, the optional inside whether there is
        // something newer; an equal or older release is a success without a value.
        EXPECT_EQ(found->has_value(), c.newer) << c.offered;
        if (*found) {
            EXPECT_EQ((*found)->version.text(), c.offered);
        }
    }
    // The 31 characters end after `1.8`, enough to see that the three placeholders were filled in.
    EXPECT_EQ(testing::read_file(root() / "requests.log").substr(0, 31), "/api/v1/update/linux/x86_64/1.8");
}

TEST_F(UpdateService, NoContentMeansNothingNewer) {
    auto found = check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
}

TEST_F(UpdateService, AFailedCheckSaysWhy) {
    offer("2.0.0");
    put("status", "500");
    auto failed = check();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not fetch a valid release JSON from the remote");

    // Has to go, or the 500 would hide the new answer.
    fs::remove(root() / "status");
    put("answer.json", R"({"notes": "no version"})");
    EXPECT_EQ(check().error(), "missing field `version`");

    auto untrusted = settings();
    untrusted.tls = http::TlsVerification::Verify;
    untrusted.pin.reset();
    EXPECT_FALSE(check(untrusted)) << "a certificate nobody vouches for is refused";
}

TEST_F(UpdateService, DownloadsWithProgressAgainstTheAnnouncedSize) {
    const std::string package = testing::pattern_bytes(300'000);
    put("p", package);
    Seen seen;
    auto bytes = download(s_peer->url("/files/p?slow=1"), &seen);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, package);
    ASSERT_GT(seen.chunks.size(), 1u);
    // The size is known from when the client first reports it, and kept.
    bool known = false;
    for (auto& [done, total] : seen.chunks) {
        // Tested before `known` is updated, so the first chunk with a total sets the flag and the
        // ones after it must carry the full size.
        if (known) {
            EXPECT_EQ(total, package.size()) << done;
        }
        known = known || total.has_value();
    }
    EXPECT_EQ(seen.chunks.back().first, package.size());
    EXPECT_EQ(seen.chunks.back().second, package.size());
}

TEST_F(UpdateService, ADownloadWithoutContentLengthHasNoTotal) {
    const std::string package = testing::pattern_bytes(100'000);
    put("p", package);
    Seen seen;
    auto bytes = download(s_peer->url("/files/p?nolength=1"), &seen);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, package);
    for (auto& [done, total] : seen.chunks) EXPECT_FALSE(total) << done;
}

TEST_F(UpdateService, ADownloadEndsOnAStallAndAtTheSizeCap) {
    put("p", testing::pattern_bytes(200'000));
    auto stalled = download(s_peer->url("/files/p?stall=1"));
    EXPECT_FALSE(stalled) << "the read time-out ends a connection that stops sending";

    auto capped = settings();
    capped.max_package_bytes = 50'000;
    // The second path announces no size, so the cap of 50000 has to hold against the bytes
    // received and not just against a declared length.
    for (const char* path : {"/files/p", "/files/p?nolength=1"}) {
        auto too_big = download(s_peer->url(path), nullptr, capped);
        ASSERT_FALSE(too_big) << path;
        EXPECT_NE(too_big.error().find("larger than the limit"), std::string::npos) << too_big.error();
    }
    auto missing = download(s_peer->url("/files/none"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Download request failed with status: 404 Not Found");
}

TEST_F(UpdateService, PlainHttpIsOnlyForTheLoopbackTestService) {
    auto plain = settings();
    EXPECT_FALSE(allowed_url(plain, "http://127.0.0.1:1/p"));
    EXPECT_FALSE(allowed_url(plain, "https://user:pw@example.invalid/p"));
    EXPECT_TRUE(allowed_url(plain, "https://example.invalid/p"));
    // The error names the protocol and not a failed connection, so the address is judged first.
    auto refused = download("http://127.0.0.1:1/files/p");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("does not use the `https` protocol"), std::string::npos);

    plain.allow_loopback_http = true;
    EXPECT_TRUE(allowed_url(plain, "http://127.0.0.1:1/p"));
    EXPECT_FALSE(allowed_url(plain, "http://example.invalid/p"));
    // The exception covers the loopback address as written, not a name that usually resolves to
    // it.
    EXPECT_FALSE(allowed_url(plain, "http://localhost:1/p"));

    UpdaterSettings none;
    EXPECT_EQ(check_settings(none).error(), "Updater does not have any endpoints set.");
    none.endpoint = "http://example.invalid/{{current_version}}";
    EXPECT_FALSE(check_settings(none));
}

TEST(UpdateRequest, FillsEveryPlaceholder) {
    UpdaterSettings s;
    s.current_version = "1.8.2+1";
    // One placeholder comes with its braces percent-encoded and `{{target}}` appears twice; all of
    // them are filled. The `+` of the version is escaped as `%2B`, since a server may read a plain
    // `+` as a space.
    s.endpoint = "https://u.invalid/{{target}}/{{arch}}/{{current_version}}/%7B%7Bbundle_type%7D%7D/{{target}}";
    EXPECT_EQ(request_url(s), "https://u.invalid/linux/x86_64/1.8.2%2B1/tar.gz/linux");
}

} // namespace
} // namespace quillmoor::updater
