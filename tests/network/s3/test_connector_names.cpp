#include "network/s3/connector.hpp"

#include <gtest/gtest.h>

#include "network/registry/registry.hpp"

namespace quillmoor::network::s3 {
namespace {

TEST(S3Connector, DownloadNamesAreSanitisedPerCharacter) {
    EXPECT_EQ(download_temp_name(4242, 0, "/Reports/Q1 final?.pdf"), "s3-4242-0-Q1_final_.pdf");
    EXPECT_EQ(download_temp_name(1, 7, "/a/été.txt"), "s3-1-7-_t_.txt");
    EXPECT_EQ(download_temp_name(1, 8, "/../x"), "s3-1-8-x");
}

TEST(S3Connector, UploadSizeLimit) {
    EXPECT_EQ(oversize_message(MAX_SINGLE_UPLOAD), std::nullopt);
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
