#include "network/s3/sigv4.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "network/s3/client.hpp"
#include "network/s3/connector.hpp"
#include "platform/child_process.hpp"
#include "support/json.hpp"

namespace quillmoor::network::s3 {
namespace {

using sigv4::Pairs;

constexpr std::string_view EXAMPLE_KEY = "AKIAIOSFODNN7EXAMPLE";
constexpr std::string_view EXAMPLE_SECRET = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

TEST(Sigv4, MatchesThePublishedS3ExampleSignatures) {
    struct Case {
        std::string method, uri, query;
        Pairs headers;
        std::string payload, signature;
    };
    const std::string host = "examplebucket.s3.amazonaws.com";
    const std::string empty(sigv4::EMPTY_SHA256);
    const std::vector<Case> cases = {
        {"GET",
         "/test.txt",
         "",
         {{"range", "bytes=0-9"}, {"x-amz-date", "20130524T000000Z"}, {"host", host}, {"x-amz-content-sha256", empty}},
         empty,
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"GET",
         "/",
         sigv4::canonical_query_string({{"prefix", "J"}, {"max-keys", "2"}}),
         {{"host", host}, {"x-amz-content-sha256", empty}, {"x-amz-date", "20130524T000000Z"}},
         empty,
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
        {"GET",
         "/",
         sigv4::canonical_query_string({{"lifecycle", ""}}),
         {{"host", host}, {"x-amz-content-sha256", empty}, {"x-amz-date", "20130524T000000Z"}},
         empty,
         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
    };
    for (const auto& c : cases) {
        std::string header =
            sigv4::authorization_header({c.method, c.uri, c.query, c.headers, c.payload, "20130524T000000Z",
                                         "us-east-1", EXAMPLE_KEY, EXAMPLE_SECRET});
        EXPECT_TRUE(header.ends_with("Signature=" + c.signature)) << c.uri << "?" << c.query << "\n" << header;
        EXPECT_TRUE(header.starts_with("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/"
                                       "aws4_request, SignedHeaders="));
    }
}

TEST(Sigv4, PrimitivesGiveTheStandardResults) {
    EXPECT_EQ(sigv4::sha256_hex(""), sigv4::EMPTY_SHA256);
    EXPECT_EQ(sigv4::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231 test case 6: a 131-byte key is hashed first.
    std::string long_key(131, '\xaa');
    EXPECT_EQ(sigv4::to_hex(sigv4::hmac_sha256(long_key, "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_EQ(sigv4::to_hex(sigv4::hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Sigv4, CalendarConversionsAgreeBothWays) {
    EXPECT_EQ(sigv4::unix_from_civil(2024, 2, 29, 12, 0, 0), 1709208000);
    EXPECT_EQ(sigv4::unix_from_civil(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(sigv4::unix_from_civil(2024, 2, 30, 0, 0, 0), sigv4::unix_from_civil(2024, 3, 1, 0, 0, 0));
    EXPECT_EQ(sigv4::amz_date_from_unix(0).amz_date, "19700101T000000Z");
    EXPECT_EQ(sigv4::amz_date_from_unix(0).short_date, "19700101");
    EXPECT_EQ(sigv4::amz_date_from_unix(1709208000).amz_date, "20240229T120000Z");
    EXPECT_EQ(sigv4::amz_date_from_unix(-1).amz_date, "19691231T235959Z");
    for (std::int64_t t : {951782400LL, 4102444799LL, 253402300799LL}) {
        auto date = sigv4::amz_date_from_unix(t).amz_date;
        auto back = sigv4::unix_from_civil(std::stoll(date.substr(0, 4)), std::stoul(date.substr(4, 2)),
                                           std::stoul(date.substr(6, 2)), std::stoul(date.substr(9, 2)),
                                           std::stoul(date.substr(11, 2)), std::stoul(date.substr(13, 2)));
        EXPECT_EQ(back, t) << date;
    }
}

TEST(Sigv4, CanonicalQueryEncodesAndSorts) {
    EXPECT_EQ(sigv4::canonical_query_string({}), "");
    EXPECT_EQ(sigv4::canonical_query_string({{"delete", ""}}), "delete=");
    EXPECT_EQ(sigv4::canonical_query_string({{"list-type", "2"},
                                             {"prefix", "photos/2024/"},
                                             {"max-keys", "1000"},
                                             {"delimiter", "/"},
                                             {"continuation-token", "a+b=c"}}),
              "continuation-token=a%2Bb%3Dc&delimiter=%2F&list-type=2&max-keys=1000&prefix=photos%2F2024%2F");
    EXPECT_EQ(sigv4::canonical_query_string({{"a", "2"}, {"a", "10"}, {"a b", "%"}}), "a=10&a=2&a%20b=%25");
}

TEST(Sigv4, HeaderOrderDoesNotChangeTheSignature) {
    Pairs one{{"host", "h"},
              {"x-amz-content-sha256", "p"},
              {"x-amz-date", "20240229T120000Z"},
              {"x-amz-copy-source", "/b/k"}};
    Pairs two{one[3], one[2], one[0], one[1]};
    auto sign = [](const Pairs& headers) {
        return sigv4::authorization_header({"PUT", "/k", "", headers, "p", "20240229T120000Z", "eu-west-1", "AK", "S"});
    };
    EXPECT_EQ(sign(one), sign(two));
    EXPECT_NE(sign(one).find("SignedHeaders=host;x-amz-content-sha256;x-amz-copy-source;x-amz-date,"),
              std::string::npos);
}

// Requests as the sender builds them, signed by us and by botocore's
// S3SigV4Auth at the same fixed clock: keys with blanks, '+', non-ASCII and
// sub-delimiters, query values with '/', every order of the listing query,
// and uploads with their body signed and unsigned.
// botocore derives the host from the URL, so the host and port we sign are checked too.
TEST(Sigv4, AgreesWithBotocoreOverATableOfRequests) {
    keys::S3Endpoint path_style;
    path_style.endpoint = *parse_endpoint_url("http://127.0.0.1:9000/");
    path_style.endpoint.path = "/";
    path_style.bucket = "media";
    path_style.region = "eu-central-1";
    path_style.access_key_id = "AKIDEXAMPLE";
    path_style.secret_access_key = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
    path_style.path_style = true;
    keys::S3Endpoint hosted = path_style;
    hosted.endpoint = *parse_endpoint_url("https://s3.eu-central-1.amazonaws.com/");
    hosted.endpoint.path = "/";
    hosted.path_style = false;

    std::vector<std::pair<const keys::S3Endpoint*, client::SignedRequest>> requests;
    for (std::string key : {"a b/c+d.txt", "photos/é/ü.jpg", "odd/*()&=:@;,$'!.txt", "x/~tilde_-.txt", "deep/a/b/c/d",
                            "100% done?#.txt"}) {
        for (const auto* ep : {&path_style, &hosted}) {
            client::SignedRequest get;
            get.key = key;
            requests.emplace_back(ep, get);
            client::SignedRequest copy;
            copy.method = "PUT";
            copy.key = key + ".copy";
            copy.extra_headers = {{"x-amz-copy-source", "/media/" + keys::encode_key(key)}};
            requests.emplace_back(ep, copy);
        }
    }
    Pairs listing{{"list-type", "2"},
                  {"prefix", "a b/é+/"},
                  {"max-keys", "1000"},
                  {"delimiter", "/"},
                  {"continuation-token", "1/xY+z=="}};
    std::vector<int> order{0, 1, 2, 3, 4};
    do {
        client::SignedRequest list;
        for (int i : order) list.query.push_back(listing[i]);
        requests.emplace_back(&path_style, list);
    } while (std::next_permutation(order.begin(), order.end()));
    client::SignedRequest del;
    del.method = "POST";
    del.query = {{"delete", ""}};
    del.body = std::string("<Delete/>");
    del.payload_hash = sigv4::sha256_hex("<Delete/>");
    requests.emplace_back(&hosted, del);
    // An upload signs its body over plain http and leaves it unsigned over https.
    for (const auto* ep : {&path_style, &hosted}) {
        client::SignedRequest put;
        put.method = "PUT";
        put.key = "up/a b+é.bin";
        put.body = std::string("the file's bytes");
        put.payload_hash =
            signs_upload_payload(*ep) ? sigv4::sha256_hex("the file's bytes") : std::string(sigv4::UNSIGNED_PAYLOAD);
        requests.emplace_back(ep, put);
    }
    EXPECT_TRUE(signs_upload_payload(path_style));
    EXPECT_FALSE(signs_upload_payload(hosted));

    const std::int64_t clock = 1709208000;
    testing::TempDir dir;
    std::ofstream cases(dir / "cases.jsonl");
    std::vector<std::string> ours;
    for (const auto& [ep, request] : requests) {
        auto built = client::build_signed_request(*ep, request, clock);
        ASSERT_TRUE(built) << built.error().message;
        support::json::Json headers = support::json::Json::array();
        for (const auto& h : built->headers)
            if (h.name != "Authorization") headers.push_back({h.name, h.value});
        cases << support::json::Json{{"method", built->method},
                                     {"url", built->url},
                                     {"headers", headers},
                                     {"body", std::holds_alternative<std::string>(request.body)
                                                  ? std::get<std::string>(request.body)
                                                  : ""},
                                     {"payload_hash", request.payload_hash},
                                     {"unix", clock},
                                     {"region", ep->region},
                                     {"access_key", ep->access_key_id},
                                     {"secret_key", ep->secret_access_key}}
                     .dump()
              << "\n";
        ours.push_back(built->headers.front().value);
    }
    cases.close();
    auto run = platform::child::run_child(
        "/usr/bin/env",
        {"python3", std::string(QM_SOURCE_DIR) + "/tests/peers/sigv4_reference.py", (dir / "cases.jsonl").string()},
        std::chrono::seconds(60));
    ASSERT_TRUE(run);
    ASSERT_EQ(run->code, 0) << run->errors;
    std::vector<std::string> theirs;
    std::size_t start = 0;
    for (std::size_t nl; (nl = run->output.find('\n', start)) != std::string::npos; start = nl + 1)
        theirs.push_back(run->output.substr(start, nl - start));
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << "request " << i;
}

TEST(Sigv4, SentRequestCarriesTheSignedPathQueryAndHost) {
    keys::S3Endpoint ep;
    ep.endpoint = *parse_endpoint_url("http://127.0.0.1:9000/");
    ep.endpoint.path = "/";
    ep.bucket = "media";
    ep.region = "us-east-1";
    ep.access_key_id = "AK";
    ep.path_style = true;
    client::SignedRequest get;
    get.key = "a b/c+d.txt";
    auto built = client::build_signed_request(ep, get, 0);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->url, "http://127.0.0.1:9000/media/a%20b/c%2Bd.txt");
    EXPECT_TRUE(built->path_as_is);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(built->body)) << "a GET carries no length";
    client::SignedRequest marker;
    marker.method = "PUT";
    marker.key = "dir/";
    auto put = client::build_signed_request(ep, marker, 0);
    ASSERT_TRUE(put);
    EXPECT_EQ(std::get<std::string>(put->body), "") << "a bodiless PUT still sends Content-Length: 0";
    ep.endpoint = *parse_endpoint_url("https://127.0.0.1:443/");
    ep.endpoint.path = "/";
    client::SignedRequest list;
    list.query = {{"prefix", "a/"}, {"list-type", "2"}};
    auto listed = client::build_signed_request(ep, list, 0);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->url, "https://127.0.0.1/media?list-type=2&prefix=a%2F");
}

} // namespace
} // namespace quillmoor::network::s3
