#include <gtest/gtest.h>

#include "http/proxy.hpp"
#include "http/url.hpp"

namespace quillmoor::http {

namespace {

TEST(HttpAddresses, LoggableFormsKeepNoUserInformationOrQuery) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://user:secret@host.example/a/b?X-Amz-Signature=abc", "https://host.example/a/b?<redacted>"},
        {"http://127.0.0.1:8080/dav/file%20name", "http://127.0.0.1:8080/dav/file%20name"},
        {"https://host.example/p#fragment", "https://host.example/p"},
        {"not a url", "<unparsable URL>"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(loggable_url(url), shown) << url;
}

TEST(HttpAddresses, OriginsCompareSchemeHostAndPort) {
    auto parts = [](const char* url) { return *parse_url(url); };
    EXPECT_TRUE(parts("https://h.example/a").same_origin(parts("https://h.example:443/b?q")));
    EXPECT_FALSE(parts("https://h.example/a").same_origin(parts("http://h.example/a")));
    EXPECT_FALSE(parts("https://h.example/a").same_origin(parts("https://h.example:8443/a")));
    EXPECT_FALSE(parts("https://h.example/a").same_origin(parts("https://other.example/a")));
    EXPECT_EQ(parts("https://h.example:8443/x").origin(), "https://h.example:8443");
    EXPECT_TRUE(parts("https://u:p@h.example/").has_user_info);
}

TEST(HttpAddresses, OnlyThisMachineCountsAsLoopback) {
    for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "[::1]"})
        EXPECT_TRUE(proxy::is_loopback_host(host));
    for (const char* host : {"127.example.com", "localhost.example.com", "10.0.0.1", "example.com"})
        EXPECT_FALSE(proxy::is_loopback_host(host)) << host;
}

} // namespace

} // namespace quillmoor::http
