/*
 * Checks how a registry stores, finds and lists network connectors, and that two default connector
 * steps succeed. The tests register fake connectors built by one helper, then look them up by id
 * or ask for descriptors, and compare results and errors with fixed values. Each test builds its
 * own registry or runtime, so no state passes from one to the next.
 */
#include "network/registry/registry.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_connector.hpp"
#include "support/runtime.hpp"

namespace {

using quillmoor::network::registry::ConnectorRegistry;
using quillmoor::network::types::NetworkErrorKind;
using quillmoor::network::types::ProtocolDescriptor;
using quillmoor::testing::FakeConnector;

std::shared_ptr<FakeConnector> connector(std::string id, std::string display_name) {
    ProtocolDescriptor d;
    d.id = std::move(id);
    d.display_name = std::move(display_name);
    return std::make_shared<FakeConnector>(std::move(d));
}

TEST(ConnectorRegistry, FindsConnectorsByTheirExactId) {
    ConnectorRegistry registry;
    auto dav = connector("webdav", "WebDAV");
    registry.register_connector(dav);

    auto found = registry.get("webdav");
    ASSERT_TRUE(found);
    // Comparing raw pointers proves that the lookup hands back the registered object itself, not
    // an equal copy.
    EXPECT_EQ(found->get(), dav.get());

    // Another letter case and a trailing space must fail too, so the registry neither folds case
    // nor trims ids.
    for (const char* unknown : {"WebDAV", "webdav ", "s3", ""}) {
        auto missing = registry.get(unknown);
        ASSERT_FALSE(missing) << unknown;
        EXPECT_EQ(missing.error().kind, NetworkErrorKind::Other);
        EXPECT_EQ(missing.error().display(), std::string("Unknown network protocol: ") + unknown);
    }
}

TEST(ConnectorRegistry, ListsFreshDescriptorsSortedByDisplayNameBytes) {
    ConnectorRegistry empty;
    EXPECT_TRUE(empty.descriptors().empty());

    ConnectorRegistry registry;
    auto dav = connector("webdav", "WebDAV");
    registry.register_connector(dav);
    ASSERT_EQ(registry.descriptors().size(), 1u);
    // Byte order: upper case before lower case, and a byte above 0x7f last.
    registry.register_connector(connector("s3", "Amazon S3"));
    registry.register_connector(connector("a", "amazon"));
    registry.register_connector(connector("z", "\xc3\x89tag"));
    std::vector<std::string> names;
    // Taken just before listing, because earlier steps may have asked the connector too. Exactly
    // one more call afterwards shows that listing asks it anew instead of reusing a stored
    // descriptor.
    const int asked_before = dav->descriptor_calls();
    for (const auto& d : registry.descriptors()) names.push_back(d.display_name);
    EXPECT_EQ(names, (std::vector<std::string>{"Amazon S3", "WebDAV", "amazon", "\xc3\x89tag"}));
    EXPECT_EQ(dav->descriptor_calls(), asked_before + 1);
}

TEST(ConnectorRegistryDeathTest, ASecondConnectorWithTheSameIdStopsTheProgram) {
    ConnectorRegistry registry;
    registry.register_connector(connector("s3", "Amazon S3"));
    // googletest runs the statement in a child process, so the stop does not end the test program
    // itself; the child's error output must name the duplicate id.
    EXPECT_DEATH(registry.register_connector(connector("s3", "Other")), "duplicate network connector registration: s3");
}

TEST(NetworkConnector, FinalizeAndDisconnectSucceedAtOnceByDefault) {
    quillmoor::support::Runtime runtime(1, 1);
    auto fake = connector("x", "X");
    quillmoor::network::connector::ConnectionContext context;
    EXPECT_TRUE(quillmoor::support::block_on(runtime, fake->finalize_sync(context)));
    EXPECT_TRUE(quillmoor::support::block_on(runtime, fake->disconnect(context)));
}

} // namespace
