// "copy_folder_to" of a local tree onto an S3 bucket on moto: every file
// must arrive once, whole, with its row, and nothing of the temporary
// upload names may stay behind.
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/credentials/credentials.hpp"
#include "commands/file_operations/operation_fixture.hpp"
#include "network/registry/registry.hpp"
#include "network/s3/connector.hpp"
#include "network/s3/s3_peers.hpp"
#include "persistence/sources/write.hpp"

namespace quillmoor::testing {
namespace {

// Each test runs against its own moto process, bucket, stored secret and source row. m_ctx holds
// the config and secrets used to sign the test's own requests, and the command reaches the same
// bucket through the row behind m_share.
class ShareFolderUpload : public OperationFixture {
protected:
    // The order matters: the port is known once moto runs, the PUT with an empty key creates the
    // bucket before anything is uploaded, and the row names the same m_key under which the secrets
    // were stored.
    void SetUp() override {
        m_moto = PeerProcess::moto();
        m_ctx = s3_context(m_moto->port(), "folder-upload");
        ASSERT_EQ(signed_request(runtime, m_ctx, "PUT", "").status, 200);
        ASSERT_TRUE(cloud::credentials::store_secret_json(m_key, m_ctx.secrets));
        state->find<network::registry::ConnectorRegistry>()->register_connector(
            network::s3::make_s3_connector(runtime.blocking_pool().get_executor()));
        auto share = persistence::sources::insert_network_source(
            db(), {"Bucket", "s3", "moto-folder-upload", "bucket", m_ctx.config, m_key});
        ASSERT_TRUE(share) << share.error();
        m_share = share->id;
    }
    void TearDown() override { cloud::credentials::delete_credential(m_key); }

    std::string object(const std::string& key) { return signed_request(runtime, m_ctx, "GET", key).body; }

    std::unique_ptr<PeerProcess> m_moto;
    network::connector::ConnectionContext m_ctx;
    // The process id keeps test processes that run side by side from overwriting or deleting each
    // other's secret.
    std::string m_key = fmt::format("test-share-folder-upload-{}", ::getpid());
    std::int64_t m_share = 0;
};

TEST_F(ShareFolderUpload, EveryFileArrivesOnceWithItsRow) {
    // Files beside a folder and in folders below it.
    std::vector<std::string> relative;
    // Eleven padded names, f00 to f10, and the three deeper files make 14 uploads.
    for (int i = 0; i < 11; ++i) relative.push_back(fmt::format("tree/f{:02}.txt", i));
    for (const char* deep : {"tree/sub/a.txt", "tree/sub/b.txt", "tree/sub/deeper/c.txt"}) relative.push_back(deep);
    for (const auto& rel : relative) add_file(rel, "bytes of " + rel);

    auto answer =
        call("copy_folder_to", {{"sourceId", source_id},
                                {"folderPath", path("tree")},
                                {"destination", {{"type", "network"}, {"sourceId", m_share}, {"folderPath", "/"}}},
                                {"isCloud", false},
                                {"cloudFolderId", nullptr}});
    ASSERT_EQ(answer["type"], "success") << answer.dump();
    EXPECT_EQ(answer["filesProcessed"], relative.size());

    std::vector<std::string> expected;
    for (const auto& rel : relative) {
        EXPECT_EQ(object(rel), "bytes of " + rel) << rel;
        expected.push_back("/" + rel);
    }
    // Whole vectors are compared, so a row too many, a row twice or a row missing each fails the
    // test.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(catalogue_paths(m_share), expected);
    // Nothing else is left in the bucket: no temporary names, no second copies.
    auto endpoint = network::s3::keys::parse_endpoint(m_ctx.config, m_ctx.secrets);
    ASSERT_TRUE(endpoint);
    // The listing comes from a connector made here, not from the registered one. The cast is
    // needed because keys_under is called on S3Connector itself.
    auto s3 = std::static_pointer_cast<network::s3::S3Connector>(network::s3::make_s3_connector());
    auto keys = run(runtime, s3->keys_under(*endpoint, ""));
    ASSERT_TRUE(keys) << keys.error().display();
    std::vector<std::string> files;
    // Keys that end in a slash stand for folders and are passed over. The others get the leading
    // slash that catalogue paths have, so one expected list serves both comparisons.
    for (const auto& key : *keys)
        if (!key.ends_with('/')) files.push_back("/" + key);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expected);
}

} // namespace
} // namespace quillmoor::testing
