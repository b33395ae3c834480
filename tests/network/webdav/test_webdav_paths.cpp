/*
 * Checks how a server address and its settings become a base URL and a share identity, and how
 * paths turn into request URLs and a server's hrefs back into paths. Most tests run a table of
 * inputs against expected text, and several fold refusals into that same text so that one
 * comparison covers both outcomes. Nothing here opens a connection. A base ends in a slash, so
 * relative hrefs and appended segments land below it.
 */
#include <gtest/gtest.h>

#include "network/webdav/path.hpp"

namespace quillmoor::network::webdav::path {

namespace {

using Json = support::json::Json;

// Folds both outcomes into one string, the serialized base or "error: " and the message, so that a
// table row can expect either.
std::string base_of(const Json& config, const Json& secrets = Json::object()) {
    auto endpoint = parse_endpoint(config, secrets);
    return endpoint ? endpoint->base.serialize() : "error: " + endpoint.error().message;
}

// The server address is trimmed and its default port dropped. A base path is split at slashes:
// "/a//b/./c/" loses its empty and "." segments and leaves a/b/c. It is taken as plain names, not
// as URL text, so the "%" of "x%20y" becomes "%25". A base path of blanks counts as none, yet "
// docs" keeps its leading blank. The ".." of "../up" is dropped and does not climb above /dav.
TEST(WebDavEndpoint, ResolvesAddressesAndBaseFolders) {
    struct Case {
        Json config;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{{"server_url", "  https://NAS.Example:443/dav  "}}, "https://nas.example/dav/"},
        {{{"server_url", "   "}}, "error: A WebDAV server URL is required"},
        {{{"server_url", "nas.example/dav"}}, "error: Invalid WebDAV server URL: relative URL without a base"},
        {{{"server_url", "ftp://nas.example/"}}, "error: Unsupported WebDAV URL scheme: ftp"},
        {{{"server_url", "http://nas.example/"}},
         "error: This WebDAV server uses an insecure (http://) connection. Enable \"Allow insecure HTTP\" to "
         "connect over cleartext."},
        {{{"server_url", "http://nas.example:8080/"}, {"allow_insecure", true}}, "http://nas.example:8080/"},
        {{{"server_url", "https://h/dav"}, {"base_path", "/a//b/./c/"}}, "https://h/dav/a/b/c/"},
        {{{"server_url", "https://h/dav"}, {"base_path", "x%20y"}}, "https://h/dav/x%2520y/"},
        {{{"server_url", "https://h/dav"}, {"base_path", " "}}, "https://h/dav/"},
        {{{"server_url", "https://h/dav"}, {"base_path", " docs"}}, "https://h/dav/%20docs/"},
        {{{"server_url", "https://h/dav"}, {"base_path", "../up"}}, "https://h/dav/up/"},
    };
    for (const auto& c : cases) EXPECT_EQ(base_of(c.config), c.expected) << c.config.dump();
}

// User and password are taken out of the address with their escapes undone, so p%40ss reads as
// p@ss, and the base that later requests build on no longer carries them.
TEST(WebDavEndpoint, CredentialsInTheAddressFillOnlyWhatTheSettingsLeaveEmpty) {
    auto from_url = parse_endpoint({{"server_url", "https://alice:p%40ss@h/dav/"}}, Json::object());
    ASSERT_TRUE(from_url);
    EXPECT_EQ(from_url->username, "alice");
    EXPECT_EQ(from_url->password, "p@ss");
    EXPECT_EQ(from_url->base.serialize(), "https://h/dav/");

    // Each value is decided by itself: the username comes from the settings, the password from the
    // secrets, and both win over the address.
    auto configured =
        parse_endpoint({{"server_url", "https://alice:p%40ss@h/dav/"}, {"username", "bob"}}, {{"password", "stored"}});
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->username, "bob");
    EXPECT_EQ(configured->password, "stored");
}

TEST(WebDavEndpoint, IdentityIgnoresSpellingOfTheSameShare) {
    // Built by count, because a "\0" literal converted to a string would stop at the NUL and come
    // out empty.
    const std::string nul(1, '\0');
    auto a = endpoint_identity({{"server_url", "https://h/dav"}, {"username", "u"}});
    auto b = endpoint_identity({{"server_url", "HTTPS://H:443/dav/"}, {"username", "u"}});
    // The canonical form writes out even the scheme's own port and ends the path with a slash, so
    // both spellings give one key. The NUL keeps address and username apart. The display form
    // drops that port and the closing slash.
    EXPECT_EQ(a.canonical, "https://h:443/dav/" + nul + "u");
    EXPECT_EQ(a.display, "h/dav");
    EXPECT_EQ(a, b);
    // Refused for use, yet identified.
    EXPECT_EQ(endpoint_identity({{"server_url", "http://h/"}, {"username", "u"}}).canonical,
              "http://h:80/" + nul + "u");
    // A port other than the scheme's own is part of the name: two servers on one host stay apart.
    struct Shown {
        const char* server_url;
        const char* display;
    };
    // Port 80 is http's own and disappears, while 8443 on https stays. An IPv6 host keeps its
    // brackets, without which its colons would run into the port.
    for (const Shown& c :
         {Shown{"http://127.0.0.1:8081/dav/", "127.0.0.1:8081/dav"},
          Shown{"http://127.0.0.1:8082/dav", "127.0.0.1:8082/dav"}, Shown{"http://127.0.0.1:80/dav", "127.0.0.1/dav"},
          Shown{"https://h:8443/", "h:8443"}, Shown{"https://[::1]:9000/dav", "[::1]:9000/dav"}})
        EXPECT_EQ(endpoint_identity({{"server_url", c.server_url}, {"username", "u"}}).display, c.display)
            << c.server_url;
    // Text that does not parse still gets an identity, with the raw text standing where the
    // address would.
    auto broken = endpoint_identity({{"server_url", "no scheme"}, {"username", "u"}});
    EXPECT_EQ(broken.canonical, "no scheme" + nul + "u");
    EXPECT_EQ(broken.display, "no scheme");
}

// What the reader writes it reads back as the same address. A ":" in a host
// is only the port's; without an "@" a user and password read as a host.
TEST(WebDavUrls, AddressesReadBackAsWrittenAndHostsHoldNoColon) {
    struct Case {
        std::string text;
        std::string expected; // the written form, or "refused: " and the reason
    };
    // In "User:pw.example.COM:443" the last colon starts the port, which leaves a host with a
    // colon in it, and that is refused. Without ":443" the only colon starts the port, so
    // "pw.example.COM" is refused as a port number.
    const std::vector<Case> cases{
        {"https://NAS.Example:443/dav", "https://nas.example/dav"},
        {"http://h:8080/a/../b/?q=1#f", "http://h:8080/b/?q=1#f"},
        {"https://u:p@h:8443/x y", "https://h:8443/x%20y"},
        {"https://user:pa:ss@h/x", "https://h/x"},
        {"https://[::1]:8443/dav/", "https://[::1]:8443/dav/"},
        {"https://[::1]/", "https://[::1]/"},
        {"https://h//a\\b", "https://h//a/b"},
        {"https://h:/x", "https://h/x"},
        {"https://User:pw.example.COM:443/a", "refused: invalid domain character"},
        {"https://User:pw.example.COM/a", "refused: invalid port number"},
        {"https://a:b:c/", "refused: invalid domain character"},
        {"https://h:8443:1/", "refused: invalid domain character"},
        {"https://[::1]x/", "refused: invalid IPv6 address"},
        {"https://:443/", "refused: empty host"},
        {"https://u@/x", "refused: empty host"},
    };
    for (const auto& c : cases) {
        std::string reason;
        auto parsed = url::parse_absolute(c.text, &reason);
        EXPECT_EQ(parsed ? parsed->serialize() : "refused: " + reason, c.expected) << c.text;
        if (!parsed) continue;
        // Port 443 of the first row is not written out, so the second reading has to supply it
        // from the scheme to be the same origin.
        auto again = url::parse_absolute(parsed->serialize(), &reason);
        ASSERT_TRUE(again) << c.text << ": " << reason;
        EXPECT_EQ(again->serialize(), parsed->serialize()) << c.text;
        EXPECT_TRUE(again->same_origin(*parsed)) << c.text;
    }

    // A server's scheme-relative href is read the same way.
    auto base = url::parse_absolute("https://h/dav/");
    ASSERT_TRUE(base);
    // The scheme comes from the base, but host and port still pass the same check as in a full
    // address.
    EXPECT_FALSE(url::resolve(*base, "//User:pw.example.COM:443/a"));
    auto other = url::resolve(*base, "//other:8443/a");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->serialize(), "https://other:8443/a");
}

TEST(WebDavPaths, BuildUrlEncodesSegmentsAndRefusesEscapes) {
    auto base = url::parse_absolute("https://h/dav/");
    ASSERT_TRUE(base);
    // Escaping works segment by segment: the slash between "a b" and "c#d" stays, while "#" must
    // become "%23" or the rest would be read as a fragment.
    EXPECT_EQ(build_url(*base, "a b/c#d", false)->serialize(), "https://h/dav/a%20b/c%23d");
    EXPECT_EQ(build_url(*base, "/a//b/", false)->serialize(), build_url(*base, "a/b", false)->serialize());
    EXPECT_EQ(build_url(*base, "", true)->serialize(), "https://h/dav/");
    EXPECT_EQ(build_url(*base, "/100%+é", false)->serialize(), "https://h/dav/100%25+%C3%A9");
    // "/a/../b" would resolve to a place inside the root, yet a ".." segment is refused without
    // working out where it leads.
    auto escape = build_url(*base, "/a/../b", false);
    ASSERT_FALSE(escape);
    EXPECT_EQ(escape.error().message, "Refusing to operate on a path that escapes the source root: /a/../b");
}

// The root is the empty string, other paths start with a slash and end without one. "/a/.." is
// refused too, so it cannot pass as another spelling of the root.
TEST(WebDavPaths, CanonicalPathsNameTheRootHoweverItIsWritten) {
    for (const char* root : {"", "/", "//", "/./", ".", "/.//./"}) EXPECT_EQ(canonical_path(root).value(), "") << root;
    EXPECT_EQ(canonical_path("//a/./b/").value(), "/a/b");
    EXPECT_FALSE(canonical_path("/a/.."));
}

TEST(WebDavPaths, HrefsMapBackToPaths) {
    auto root = url::parse_absolute("http://127.0.0.1:8080/dav/");
    // Relative hrefs are resolved against the folder that was asked for, not the root: "b.txt"
    // becomes /dav/a/b.txt and so the path "/a/b.txt".
    auto request = url::parse_absolute("http://127.0.0.1:8080/dav/a/");
    ASSERT_TRUE(root && request);
    struct Case {
        std::string href;
        HrefKind kind;
        std::string path;
    };
    // The root matches at a segment boundary, which keeps "/davx/y" outside, and scheme and port
    // must match too. "%2F" would put a slash inside one name, which a slash-separated path cannot
    // express. "%FF" is not valid UTF-8 and keeps its escape.
    const std::vector<Case> cases{
        {"/dav/", HrefKind::Path, ""},
        {"  /dav/a%20b/c/ \n", HrefKind::Path, "/a b/c"},
        {"http://127.0.0.1:8080/dav/x", HrefKind::Path, "/x"},
        {"b.txt", HrefKind::Path, "/a/b.txt"},
        // Lower-case escapes (Apache) and upper-case ones (rclone) name one file.
        {"/dav/caf%c3%a9%2b.txt", HrefKind::Path, "/café+.txt"},
        {"/dav/caf%C3%A9%2B.txt", HrefKind::Path, "/café+.txt"},
        {"/dav/100%25", HrefKind::Path, "/100%"},
        {"/dav/%FF", HrefKind::Path, "/%FF"},
        {"/dav", HrefKind::OutsideRoot, ""},
        {"/davx/y", HrefKind::OutsideRoot, ""},
        {"/other/dav/x", HrefKind::OutsideRoot, ""},
        {"http://127.0.0.1:9090/dav/x", HrefKind::OutsideRoot, ""},
        {"https://127.0.0.1:8080/dav/x", HrefKind::OutsideRoot, ""},
        {"/dav/a%2Fb", HrefKind::Unaddressable, ""},
        // Encoded dot segments are resolved as URLs resolve them.
        {"/dav/%2E%2E", HrefKind::OutsideRoot, ""},
    };
    for (const auto& c : cases) {
        auto outcome = href_to_path(*root, *request, c.href);
        EXPECT_EQ(outcome.kind, c.kind) << c.href;
        EXPECT_EQ(outcome.path, c.path) << c.href;
    }
}

TEST(WebDavPaths, RootsWithEscapesMatchEitherCase) {
    // The root is written with "%C3%A9" and the href with "%c3%a9". A comparison of the raw text
    // would put the entry outside the root.
    auto root = url::parse_absolute("http://h/dav/caf%C3%A9/");
    ASSERT_TRUE(root);
    auto outcome = href_to_path(*root, *root, "/dav/caf%c3%a9/x");
    EXPECT_EQ(outcome.kind, HrefKind::Path);
    EXPECT_EQ(outcome.path, "/x");
}

} // namespace

} // namespace quillmoor::network::webdav::path
