/*
 * Exercises the parts of the connector that need no server: payload hashing, temporary file names,
 * the upload size limit and the registry entry. The hash test writes local files and compares
 * file_payload_hash with sha256_hex over the same bytes in memory. The other tests pass literal
 * values and compare the text that comes back.
 */
#include "network/s3/connector.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "helpers/temp_dir.hpp"
#include "network/s3/sigv4.hpp"

#include "network/registry/registry.hpp"

namespace quillmoor::network::s3 {
namespace {

// The reader hashes in 64 KiB pieces: sizes around a piece's edge must all
// hash to the digest of the whole content.
TEST(S3Connector, UploadPayloadHashCoversTheWholeFile) {
    testing::TempDir dir;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                             std::size_t{3 * 65536 + 5}}) {
        std::string content(size, '\0');
        // The letters repeat every 26 bytes, and 65536 leaves 16 when divided by 26, so the second
        // piece starts at 'i' instead of 'a'. Swapped or repeated pieces would therefore change
        // the digest.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i * 7 % 26);
        auto file = dir / ("f" + std::to_string(size));
        std::ofstream(file, std::ios::binary) << content;
        auto hash = file_payload_hash(file);
        ASSERT_TRUE(hash) << size;
        EXPECT_EQ(*hash, sigv4::sha256_hex(content)) << size;
    }
    auto missing = file_payload_hash(dir / "absent");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("Reading local file: ")) << missing.error().message;
    // A cancelled upload stops hashing too, and says it was cancelled.
    std::stop_source stop;
    stop.request_stop();
    // The loop above already wrote f65537, so the failure comes from the stop token and not from
    // an absent file.
    auto cancelled = file_payload_hash(dir / "f65537", stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(connector::is_transfer_cancelled(cancelled.error())) << cancelled.error().message;
}

TEST(S3Connector, DownloadNamesAreSanitisedPerCharacter) {
    EXPECT_EQ(download_temp_name(4242, 0, "/Reports/Q1 final?.pdf"), "s3-4242-0-Q1_final_.pdf");
    // Each é is two bytes in UTF-8 yet gives one underscore, and only the last path segment is
    // used.
    EXPECT_EQ(download_temp_name(1, 7, "/a/été.txt"), "s3-1-7-_t_.txt");
    EXPECT_EQ(download_temp_name(1, 8, "/../x"), "s3-1-8-x");
}

TEST(S3Connector, UploadSizeLimit) {
    EXPECT_EQ(oversize_message(MAX_SINGLE_UPLOAD), std::nullopt);
    // One byte over the limit reads 5.1, so the size is rounded up to the next tenth. 6 << 30
    // reads 6.0, so a GB here is 2^30 bytes.
    EXPECT_NE(oversize_message(MAX_SINGLE_UPLOAD + 1)->find("This file is 5.1 GB"), std::string::npos);
    EXPECT_NE(oversize_message(6ull << 30)->find("This file is 6.0 GB"), std::string::npos);
}

TEST(S3Connector, RegistersUnderItsProtocolId) {
    registry::ConnectorRegistry registry;
    registry.register_connector(make_s3_connector());
    auto found = registry.get("s3");
    ASSERT_TRUE(found);
    auto descriptor = (*found)->descriptor();
    EXPECT_EQ(descriptor.display_name, "Amazon S3");
    EXPECT_EQ((*found)->endpoint_identity({{"bucket", "media"}}).display, "s3://media");
}

} // namespace
} // namespace quillmoor::network::s3
