#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "client_fixture.hpp"

namespace quillmoor::testing {

namespace {

using http::FailureClass;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char c : digest) hex += fmt::format("{:02x}", c);
    return hex;
}

// The header values the echo route saw under `name` (compared without case).
std::vector<std::string> echoed_header(const nlohmann::json& echo, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& pair : echo["headers"])
        if (strcasecmp(pair[0].get<std::string>().c_str(), std::string(name).c_str()) == 0)
            values.push_back(pair[1].get<std::string>());
    return values;
}

class HttpClient : public HttpClientTest {};

TEST_F(HttpClient, GetCollectsTheBodyAndTheHeaders) {
    http::ClientOptions options;
    options.user_agent = "Quillmoor-test/1";
    auto client = make_client(options);
    auto answer = send(client, get(s_plain->url("/bytes?n=100000")));
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, pattern_bytes(100000));
    EXPECT_EQ(answer->header("content-length"), "100000");
    // Collected to its announced length, with the room a page reader reads in place.
    EXPECT_GE(answer->body.capacity() - answer->body.size(), http::COLLECT_PADDING);
    EXPECT_FALSE(answer->observed_pin);

    auto echo = send(client, get(s_plain->url("/echo")));
    ASSERT_TRUE(echo);
    auto seen = nlohmann::json::parse(echo->body);
    EXPECT_EQ(echoed_header(seen, "User-Agent"), std::vector<std::string>{"Quillmoor-test/1"});
}

TEST_F(HttpClient, ManyRequestsRunAtOnceOnOneClient) {
    auto client = make_client();
    std::vector<std::future<http::Result<http::Response>>> pending;
    for (int i = 1; i <= 24; ++i) {
        auto request = get((i % 2 ? s_plain : s_tls)->url("/bytes?n=" + std::to_string(i * 1000)));
        pending.push_back(asio::co_spawn(m_runtime.executor(), client.send(std::move(request)), asio::use_future));
    }
    for (int i = 1; i <= 24; ++i) {
        auto answer = pending[i - 1].get();
        if (i % 2) {
            ASSERT_TRUE(answer) << i << ": " << answer.error().display();
            EXPECT_EQ(answer->body, pattern_bytes(i * 1000)) << i;
        } else {
            // The TLS peer's certificate is self-signed: each of those fails on its own.
            ASSERT_FALSE(answer) << i;
            EXPECT_EQ(answer.error().failure, FailureClass::Certificate) << i;
        }
    }
}

TEST_F(HttpClient, GzipIsDecodedUnlessTheRawBytesAreAsked) {
    auto client = make_client();
    auto decoded = send(client, get(s_plain->url("/bytes?n=50000&gzip=1")));
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_EQ(decoded->header("Content-Encoding"), "gzip");
    EXPECT_EQ(decoded->body, pattern_bytes(50000));

    auto raw_request = get(s_plain->url("/bytes?n=50000&gzip=1"));
    raw_request.decode_content = false;
    auto raw = send(client, std::move(raw_request));
    ASSERT_TRUE(raw);
    // Without an offer of gzip the server sends the plain bytes, untouched.
    EXPECT_EQ(raw->body, pattern_bytes(50000));
    EXPECT_FALSE(raw->header("Content-Encoding"));
}

TEST_F(HttpClient, ABodyPastTheCollectLimitFails) {
    auto request = get(s_plain->url("/bytes?n=5000"));
    request.target = http::CollectBody{.limit = 4999};
    auto answer = send(make_client(), std::move(request));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().failure, FailureClass::Other);
    EXPECT_EQ(answer.error().curl_code, CURLE_FILESIZE_EXCEEDED);
}

// /dev/full answers every write with ENOSPC, as a full temporary folder does.
TEST_F(HttpClient, ADownloadOntoAFullDiskSaysSoAndWhere) {
    int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    for (std::string folder : {"/tmp/quillmoor-1000", ""}) {
        auto request = get(s_plain->url("/bytes?n=5000"));
        request.target = http::FileSink{fd, folder};
        auto answer = send(make_client(), std::move(request));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text(), folder.empty()
                                             ? "Could not write the downloaded data: the disk it is written to is full"
                                             : "Could not write the downloaded data: the disk holding "
                                               "'/tmp/quillmoor-1000' is full");
    }
    ::close(fd);
}

TEST_F(HttpClient, StreamsADownloadToAFileAndReportsProgress) {
    TempDir dir;
    auto path = dir / "download";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    constexpr std::size_t SIZE = 3 * 1024 * 1024 + 17;
    auto request = get(s_plain->url("/bytes?n=" + std::to_string(SIZE)));
    request.target = http::FileSink{fd, dir.path().string()};
    std::uint64_t last_downloaded = 0, announced = 0;
    request.progress = [&](const http::Progress& p) {
        last_downloaded = p.downloaded;
        announced = p.download_total;
    };
    auto answer = send(make_client(), std::move(request));
    ::close(fd);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->body_bytes, SIZE);
    EXPECT_TRUE(answer->body.empty());
    EXPECT_EQ(read_file(path), pattern_bytes(SIZE));
    EXPECT_EQ(last_downloaded, SIZE);
    EXPECT_EQ(announced, SIZE);
}

TEST_F(HttpClient, ASinkSeesOnlyASuccessfulBody) {
    auto client = make_client();
    std::string streamed;
    auto sink = [&](std::string_view piece) {
        streamed.append(piece);
        return true;
    };
    auto request = get(s_plain->url("/bytes?n=200000"));
    request.target = http::ChunkSink(sink);
    auto answer = send(client, std::move(request));
    ASSERT_TRUE(answer);
    EXPECT_EQ(streamed, pattern_bytes(200000));

    // An error answer's body stays with the answer for the caller to read.
    streamed.clear();
    auto missing = get(s_plain->url("/nowhere"));
    missing.target = http::ChunkSink(sink);
    auto error_answer = send(client, std::move(missing));
    ASSERT_TRUE(error_answer);
    EXPECT_EQ(error_answer->status, 404);
    EXPECT_EQ(error_answer->body, "no such route\n");
    EXPECT_TRUE(streamed.empty());
}

TEST_F(HttpClient, UploadsPartOfAFileWithItsLengthAndNoExpect) {
    TempDir dir;
    auto path = dir / "upload";
    std::string content = pattern_bytes(2'000'000);
    std::ofstream(path, std::ios::binary) << content;
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto request = get(s_plain->url("/echo"));
    request.method = "PUT";
    // Past 1 MiB, where curl would otherwise ask for "100 Continue".
    request.body = http::FileBody{fd, 1000, 1'500'000};
    std::uint64_t uploaded = 0;
    request.progress = [&](const http::Progress& p) { uploaded = p.uploaded; };
    auto answer = send(make_client(), std::move(request));
    ::close(fd);
    ASSERT_TRUE(answer) << answer.error().display();
    auto echo = nlohmann::json::parse(answer->body);
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echo["body_length"], 1500000);
    EXPECT_EQ(echo["body_sha256"], sha256_hex(std::string_view(content).substr(1000, 1'500'000)));
    EXPECT_EQ(echoed_header(echo, "Content-Length"), std::vector<std::string>{"1500000"});
    EXPECT_TRUE(echoed_header(echo, "Expect").empty());
    EXPECT_TRUE(echoed_header(echo, "Transfer-Encoding").empty());
    EXPECT_EQ(uploaded, 1'500'000u);
}

TEST_F(HttpClient, SendsMemoryBodiesAndEmptyOnesWithALength) {
    auto client = make_client();
    auto with_body = get(s_plain->url("/echo"));
    with_body.method = "PROPFIND";
    with_body.headers = {{"Depth", "1"}, {"Content-Type", "application/xml"}};
    with_body.body = std::string("<propfind/>");
    auto answer = send(client, std::move(with_body));
    ASSERT_TRUE(answer) << answer.error().display();
    auto echo = nlohmann::json::parse(answer->body);
    EXPECT_EQ(echo["method"], "PROPFIND");
    EXPECT_EQ(echo["body_sha256"], sha256_hex("<propfind/>"));
    EXPECT_EQ(echoed_header(echo, "Depth"), std::vector<std::string>{"1"});

    auto empty_post = get(s_plain->url("/echo"));
    empty_post.method = "POST";
    auto posted = send(client, std::move(empty_post));
    ASSERT_TRUE(posted);
    auto post_echo = nlohmann::json::parse(posted->body);
    EXPECT_EQ(echoed_header(post_echo, "Content-Length"), std::vector<std::string>{"0"});
}

TEST_F(HttpClient, SendsThePathAsGivenWhenAsked) {
    auto client = make_client();
    auto as_is = get(s_plain->url("/a/../b/%2F/echo"));
    as_is.path_as_is = true;
    auto answer = send(client, std::move(as_is));
    ASSERT_TRUE(answer);
    EXPECT_EQ(nlohmann::json::parse(answer->body)["path"], "/a/../b/%2F/echo");

    auto normalised = send(client, get(s_plain->url("/a/../b/echo")));
    ASSERT_TRUE(normalised);
    EXPECT_EQ(nlohmann::json::parse(normalised->body)["path"], "/b/echo");
}

TEST_F(HttpClient, RefusesRequestsThatCannotBeSentSafely) {
    struct Case {
        const char* what;
        std::string url;
        http::Header header;
    };
    const std::vector<Case> cases = {
        {"another scheme", "ftp://127.0.0.1/x", {"X-A", "1"}},
        {"user information in the address", "http://user:secret@127.0.0.1:1/x", {"X-A", "1"}},
        {"a line break in a header value", s_plain->url("/echo"), {"X-A", "1\r\nX-Injected: 1"}},
        {"a colon in a header name", s_plain->url("/echo"), {"X-A: b", "1"}},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        auto request = get(c.url);
        request.headers = {c.header};
        auto answer = send(client, std::move(request));
        ASSERT_FALSE(answer) << c.what;
        EXPECT_EQ(answer.error().failure, FailureClass::Other) << c.what;
        EXPECT_EQ(answer.error().display().find("secret"), std::string::npos) << c.what;
    }
}

TEST_F(HttpClient, ClassifiesBrokenExchanges) {
    unsigned closed_port = 0;
    {
        HttpPeer gone;
        closed_port = gone.port();
    }
    http::ClientOptions options;
    options.connect_timeout = std::chrono::seconds(5);
    auto client = make_client(options);
    auto refused = send(client, get("http://127.0.0.1:" + std::to_string(closed_port) + "/"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().failure, FailureClass::Connect) << refused.error().display();
    EXPECT_NE(refused.error().display().find("Connection refused"), std::string::npos) << refused.error().display();

    auto dropped = send(client, get(s_plain->url("/drop?n=1000")));
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().failure, FailureClass::Receive) << dropped.error().display();
}

} // namespace

} // namespace quillmoor::testing
