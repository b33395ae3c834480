/*
 * Covers the translation between a source's settings, its paths and S3 object keys, with no
 * network involved. Settings go through parse_endpoint, and the endpoint it returns is what the
 * key and URL functions work on, so most tests parse first and then map or build URLs. Separate
 * tables list the settings that are refused, the choice between path-style and virtual-hosted
 * addresses, and the identity strings of a source. The last test covers parent folder chains and
 * the removal of files that share a folder's path.
 */
#include "network/s3/keys.hpp"

#include <gtest/gtest.h>

#include "helpers/log_capture.hpp"

namespace quillmoor::network::s3::keys {
namespace {

using support::json::Json;

// Lays `extra` over the smallest valid settings, so a row names just what it changes and may
// replace the bucket or key ID too. A null `extra`, which the identity table gets from `{}`,
// leaves the base as it is.
Json config(Json extra) {
    Json base = {{"bucket", "media"}, {"access_key_id", "AK"}};
    if (extra.is_object()) base.update(extra);
    return base;
}

TEST(S3Endpoint, ParsesTrimmedSettingsOntoTheRegionalAwsEndpoint) {
    // The bucket loses its surrounding spaces and an empty region becomes us-east-1, while the
    // secret must keep its spaces, because they would count in the signature.
    auto ep = parse_endpoint(config({{"bucket", "  media "}, {"region", ""}}), Json{{"secret_access_key", " s p "}});
    ASSERT_TRUE(ep) << ep.error().message;
    EXPECT_EQ(ep->bucket, "media");
    EXPECT_EQ(ep->region, "us-east-1");
    EXPECT_EQ(ep->endpoint.text(), "https://s3.us-east-1.amazonaws.com/");
    EXPECT_FALSE(ep->path_style);
    EXPECT_EQ(ep->secret_access_key, " s p ");
    auto custom = parse_endpoint(config({{"endpoint_url", "https://u:p@minio.local:9000/"}}), Json());
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->endpoint.text(), "https://minio.local:9000/") << "user information is dropped";
}

TEST(S3Endpoint, RefusesBadSettingsWithTheirMessages) {
    const std::string insecure = "This endpoint uses an insecure (http://) connection. Enable \"Allow insecure HTTP\" "
                                 "to connect over cleartext.";
    struct Case {
        Json extra;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"bucket", " "}}, "A bucket name is required"},
        {{{"bucket", "my bucket"}}, "Invalid bucket name: my bucket"},
        {{{"bucket", "a/b"}}, "Invalid bucket name: a/b"},
        // Outside the S3 naming rules: upper case, too short, "..", an address, a bad end.
        {{{"bucket", "Media"}}, "Invalid bucket name: Media"},
        {{{"bucket", "ab"}}, "Invalid bucket name: ab"},
        {{{"bucket", "a..b"}}, "Invalid bucket name: a..b"},
        {{{"bucket", "192.168.1.1"}}, "Invalid bucket name: 192.168.1.1"},
        {{{"bucket", "media-"}}, "Invalid bucket name: media-"},
        {{{"bucket", "media_x"}}, "Invalid bucket name: media_x"},
        {{{"access_key_id", "  "}}, "An access key ID is required"},
        {{{"bucket", "my.bucket"}},
         "Bucket \"my.bucket\" contains a dot. Amazon S3 cannot serve a matching TLS certificate for such a bucket "
         "over HTTPS, so Quillmoor cannot connect to it. Use a bucket whose name has no dots."},
        {{{"endpoint_url", "http://127.0.0.1:9000"}}, insecure},
        {{{"endpoint_url", "http://127.0.0.1:9000"}, {"allow_insecure", "true"}}, insecure},
        {{{"endpoint_url", "https://minio.local/minio"}},
         "Endpoint URL must not include a path — use the base prefix field instead"},
        {{{"endpoint_url", "ftp://files.local/"}}, "Unsupported endpoint URL scheme: ftp"},
        {{{"endpoint_url", "minio.local:9000"}}, "Unsupported endpoint URL scheme: minio.local"},
        {{{"endpoint_url", "127.0.0.1:9000"}}, "Invalid endpoint URL: relative URL without a base"},
        {{{"region", "eu west"}}, "Invalid region: invalid domain character"},
        {{{"base_prefix", "a/../b"}}, "The base prefix must not contain '..'"},
    };
    for (const auto& c : cases) {
        auto ep = parse_endpoint(config(c.extra), Json());
        ASSERT_FALSE(ep) << c.extra.dump();
        // Comparing the whole error also checks that a settings error has the kind Other, not just
        // the right wording.
        EXPECT_EQ(ep.error(), types::NetworkError::other(c.message)) << c.extra.dump();
    }
}

TEST(S3Endpoint, DottedBucketsNeedPathStyleOverHttps) {
    // By path the bucket stays out of the host name, so the dot no longer matters to the
    // certificate.
    EXPECT_TRUE(parse_endpoint(config({{"bucket", "my.bucket"}, {"path_style", true}}), Json()));
    // Over plain http there is no certificate to match, so the dotted bucket is accepted and keeps
    // its place in the host name.
    auto http = parse_endpoint(
        config({{"bucket", "my.bucket"}, {"endpoint_url", "http://minio.example:9000/"}, {"allow_insecure", true}}),
        Json());
    ASSERT_TRUE(http);
    EXPECT_FALSE(http->path_style);
}

// As the S3 SDKs do: an endpoint that cannot carry the bucket as a name
// (an address, localhost) or a bucket that is no DNS name is addressed by
// path by itself; a host name keeps virtual-hosted addressing; a ticked
// path-style box always wins.
TEST(S3Endpoint, EndpointsThatCannotNameTheBucketUsePathStyleByThemselves) {
    struct Case {
        const char* endpoint_url;
        const char* bucket;
        bool ticked;
        const char* object;
    };
    // The rows expect a full object URL because that shows which addressing was chosen. Localhost
    // is matched without regard to case and includes names below it, such as minio.localhost.
    // "a-.b-c" has a label ending in a hyphen and so goes by path. "192.168.1.1.example" merely
    // begins like an address; it is a host name and keeps virtual-hosted addressing.
    const Case cases[] = {
        {"http://127.0.0.1:9000", "trial-bucket", false, "http://127.0.0.1:9000/trial-bucket/a.txt"},
        {"https://10.0.0.5", "trial-bucket", false, "https://10.0.0.5/trial-bucket/a.txt"},
        {"http://[::1]:9000", "trial-bucket", false, "http://[::1]:9000/trial-bucket/a.txt"},
        {"http://localhost:9000", "trial-bucket", false, "http://localhost:9000/trial-bucket/a.txt"},
        {"http://LocalHost:9000", "trial-bucket", false, "http://localhost:9000/trial-bucket/a.txt"},
        {"http://minio.localhost:9000", "trial-bucket", false, "http://minio.localhost:9000/trial-bucket/a.txt"},
        // A dotted bucket over https on an address is no refusal: it goes by path.
        {"https://127.0.0.1:9000", "my.bucket", false, "https://127.0.0.1:9000/my.bucket/a.txt"},
        {"http://minio.example:9000", "a-.b-c", false, "http://minio.example:9000/a-.b-c/a.txt"},
        {"http://minio.example:9000", "trial-bucket", false, "http://trial-bucket.minio.example:9000/a.txt"},
        {"http://minio.example:9000", "trial-bucket", true, "http://minio.example:9000/trial-bucket/a.txt"},
        {"http://192.168.1.1.example:9000", "media", false, "http://media.192.168.1.1.example:9000/a.txt"},
    };
    for (const Case& c : cases) {
        // allow_insecure is set for every row, since the http endpoints would otherwise be refused
        // before any addressing is chosen.
        auto ep = parse_endpoint(config({{"endpoint_url", c.endpoint_url},
                                         {"bucket", c.bucket},
                                         {"allow_insecure", true},
                                         {"path_style", c.ticked}}),
                                 Json());
        ASSERT_TRUE(ep) << c.endpoint_url << " " << ep.error().message;
        EXPECT_EQ(object_url(*ep, "a.txt")->text(), c.object) << c.endpoint_url << " " << c.bucket;
    }
}

TEST(S3Keys, PrefixesAndPathsNormaliseOrFail) {
    // normalize_prefix tidies where validate_rel_path refuses: empty and "." segments are dropped
    // and one closing slash is added, so "/photos//2024/./" becomes "photos/2024/". An empty
    // result stands for the whole bucket and gets no slash.
    EXPECT_EQ(*normalize_prefix("/photos//2024/./"), "photos/2024/");
    EXPECT_EQ(*normalize_prefix(""), "");
    EXPECT_EQ(*normalize_prefix("/"), "");
    // Spaces are legal in keys, so they are kept even at the edges of a segment.
    EXPECT_EQ(*normalize_prefix(" a b /c"), " a b /c/");
    // Slashes alone mean the source root, which is why this is not reported as a trailing slash or
    // an empty segment.
    EXPECT_EQ(*validate_rel_path("///"), "");
    EXPECT_EQ(*validate_rel_path("/2024/a.jpg"), "2024/a.jpg");
    EXPECT_EQ(validate_rel_path("/2024/").error().message, "Invalid path (trailing slash): /2024/");
    EXPECT_EQ(validate_rel_path("/a//b").error().message, "Invalid path (empty segment): /a//b");
    EXPECT_EQ(validate_rel_path("/a/../b").error().message, "Invalid path (contains '..'): /a/../b");
    EXPECT_EQ(validate_rel_path("/a/./b").error().message, "Invalid path (contains '.'): /a/./b");
}

TEST(S3Keys, PathsAndKeysMapBothWays) {
    // The base prefix is stored with its closing slash, so "photos" plus "/2024/a.jpg" gives
    // "photos/2024/a.jpg".
    auto ep = *parse_endpoint(config({{"base_prefix", "photos"}}), Json());
    EXPECT_EQ(*path_to_key(ep, "/2024/a.jpg"), "photos/2024/a.jpg");
    EXPECT_EQ(*path_to_key(ep, "2024/a.jpg"), "photos/2024/a.jpg");
    EXPECT_EQ(*folder_marker_key(ep, "/2024"), "photos/2024/");
    EXPECT_EQ(*folder_listing_prefix(ep, "/2024"), "photos/2024/");
    // The root can be listed although it has no key of its own: the listing prefix is then just
    // the base prefix.
    EXPECT_EQ(*folder_listing_prefix(ep, "/"), "photos/");
    EXPECT_EQ(path_to_key(ep, "/").error().message, "The source root has no object key");
    EXPECT_EQ(folder_marker_key(ep, "").error().message, "The source root has no object key");

    struct Case {
        std::string key;
        std::optional<std::string> path;
        bool folder = false;
    };
    // "photos/" is the base prefix itself, hence the root and not an entry. Keys outside the
    // prefix or with an empty, "." or ".." segment have no path, because such a path could not be
    // turned back into the same key.
    const std::vector<Case> cases = {
        {"photos/2024/a.jpg", "/2024/a.jpg", false},
        {"photos/2024/", "/2024", true},
        {"photos/", std::nullopt},
        {"photos//", std::nullopt},
        {"music/a.mp3", std::nullopt},
        {"photos/a//b.jpg", std::nullopt},
        {"photos/a/../b", std::nullopt},
        {"photos/./x", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = key_to_path(ep, c.key);
        // This must be an ASSERT: the block below dereferences c.path on the strength of `got`
        // having a value.
        ASSERT_EQ(got.has_value(), c.path.has_value()) << c.key;
        if (got) {
            EXPECT_EQ(got->path, *c.path);
            EXPECT_EQ(got->is_folder, c.folder) << c.key;
        }
    }
}

TEST(S3Keys, EncodingAndRequestUrls) {
    // Within a single segment a slash is data and becomes %2F, while encode_key keeps slashes as
    // separators. é becomes the two escapes of its UTF-8 bytes.
    EXPECT_EQ(encode_segment("a b+c/é"), "a%20b%2Bc%2F%C3%A9");
    EXPECT_EQ(encode_key("dir one/é.txt"), "dir%20one/%C3%A9.txt");
    // Empty segments survive encoding; collapsing them would address a different object.
    EXPECT_EQ(encode_key("a//b/"), "a//b/");
    auto path_style = *parse_endpoint(
        config({{"endpoint_url", "http://127.0.0.1:9000"}, {"allow_insecure", true}, {"path_style", true}}), Json());
    EXPECT_EQ(object_url(path_style, "2024/a b.jpg")->text(), "http://127.0.0.1:9000/media/2024/a%20b.jpg");
    // An empty key addresses the bucket itself. In path style that URL ends at the bucket name,
    // while the hosted form below ends in "/".
    EXPECT_EQ(object_url(path_style, "")->text(), "http://127.0.0.1:9000/media");
    auto hosted = *parse_endpoint(config({}), Json());
    EXPECT_EQ(object_url(hosted, "2024/a b.jpg")->text(), "https://media.s3.us-east-1.amazonaws.com/2024/a%20b.jpg");
    EXPECT_EQ(object_url(hosted, "")->text(), "https://media.s3.us-east-1.amazonaws.com/");
}

TEST(S3Keys, IdentityFormsOfAwsAndOtherEndpoints) {
    struct Case {
        Json extra;
        std::string canonical, display;
    };
    const std::string aws_photos = "https://media.s3.amazonaws.com/photos/";
    // For AWS endpoints the region and spelling of the host drop out, so one bucket keeps one
    // canonical identity. Other endpoints keep their scheme and always show the port, 80 or 443 if
    // none was given, while the display form leaves a default port out. endpoint_identity also
    // answers for settings parse_endpoint refuses: the prefix "a/../b" is used unchanged, and the
    // unparsable endpoint "9000" is joined to the bucket with a NUL. That NUL is appended as a
    // char because a string literal would end there.
    const std::vector<Case> cases = {
        {{{"base_prefix", "photos"}}, aws_photos, "s3://media/photos"},
        {{}, "https://media.s3.amazonaws.com/", "s3://media"},
        {{{"base_prefix", "photos"}, {"endpoint_url", "https://S3.EU-West-1.amazonaws.com"}},
         aws_photos,
         "s3://media/photos"},
        {{{"base_prefix", "photos"}, {"endpoint_url", "https://media.s3.amazonaws.com/"}},
         aws_photos,
         "s3://media/photos"},
        {{{"base_prefix", "photos"}, {"endpoint_url", "https://s3-eu-west-1.amazonaws.com/"}},
         aws_photos,
         "s3://media/photos"},
        {{{"endpoint_url", "http://MinIO.local"}}, "http://minio.local:80/media/", "minio.local/media"},
        {{{"endpoint_url", "http://minio.local:9000"}, {"base_prefix", "/a/b/"}},
         "http://minio.local:9000/media/a/b/",
         "minio.local:9000/media/a/b"},
        {{{"endpoint_url", "https://minio.local:443"}}, "https://minio.local:443/media/", "minio.local/media"},
        {{{"endpoint_url", "https://minio.local"}}, "https://minio.local:443/media/", "minio.local/media"},
        {{{"endpoint_url", "https://minio.local"}, {"base_prefix", "a/../b"}},
         "https://minio.local:443/media/a/../b",
         "minio.local/media/a/../b"},
        {{{"endpoint_url", "9000"}}, std::string("9000") + '\0' + "media/", "9000/media"},
    };
    for (const auto& c : cases) {
        auto id = endpoint_identity(config(c.extra));
        EXPECT_EQ(id.canonical, c.canonical) << c.extra.dump();
        EXPECT_EQ(id.display, c.display) << c.extra.dump();
    }
}

TEST(S3Keys, FolderChainAndCollisionFilter) {
    EXPECT_TRUE(path_folder_chain("/a").empty());
    // The chain runs from the outermost folder inwards and leaves out both the root and the path
    // itself, so "/a" has none.
    EXPECT_EQ(path_folder_chain("/a/b/c"), (std::vector<std::string>{"/a", "/a/b"}));
    testing::LogCapture log("quillmoor_lib::network::s3");
    std::vector<connector::RemoteEntry> files{{"/docs", "docs", false, 1, std::nullopt},
                                              {"/a.txt", "a.txt", false, 2, std::nullopt}};
    // The second argument holds the folder paths already found. "/docs" is both a file and a
    // folder here, and the folder wins.
    auto kept = drop_folder_collisions(files, {"/docs"});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, "/a.txt");
    EXPECT_EQ(log.count_containing("s3 list: object and folder collide at '/docs' — showing the folder"), 1u);
}

} // namespace
} // namespace quillmoor::network::s3::keys
