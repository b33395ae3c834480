/*
 * Sends requests to a peer that answers with a chosen redirect, then checks what arrived at the
 * next hop. A helper builds the redirected request with both kinds of credentials, and the usual
 * target, /echo, returns the method, headers and body length it received as JSON, so the
 * assertions read the second hop from the response body. A second peer, shared by the whole suite,
 * stands for another origin.
 */
#include <strings.h>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "client_fixture.hpp"

namespace quillmoor::testing {

namespace {

using http::FailureClass;
using http::RedirectPolicy;

// Percent-encodes a whole URL so that its own ":", "/", "?" and "&" stay inside the `to`
// parameter. curl allocates the result, so it is copied into a string before curl_free releases
// it.
std::string escaped(const std::string& url) {
    char* text = curl_easy_escape(nullptr, url.c_str(), static_cast<int>(url.size()));
    std::string value(text);
    curl_free(text);
    return value;
}

class HttpRedirects : public HttpClientTest {
protected:
    // Hides the base class's static function of the same name, so the base must be called by hand,
    // or the shared peers it sets up would not be there. The teardown undoes the two steps in
    // reverse order.
    static void SetUpTestSuite() {
        HttpClientTest::SetUpTestSuite();
        s_other = std::make_unique<HttpPeer>();
    }
    static void TearDownTestSuite() {
        s_other.reset();
        HttpClientTest::TearDownTestSuite();
    }

    // A request to the plain peer that redirects with `code` to `target`,
    // carrying a bearer header and Basic credentials.
    static http::Request redirected(int code, const std::string& target, RedirectPolicy policy) {
        auto request = get(s_plain->url("/redirect?code=" + std::to_string(code) + "&to=" + escaped(target)));
        request.headers = {{"Authorization", "Bearer secret-token"}, {"X-Kept", "yes"}};
        request.credentials = http::BasicCredentials{"user", "secret-password"};
        request.redirects = policy;
        return request;
    }

    static inline std::unique_ptr<HttpPeer> s_other; // another origin
};

// The echo holds headers as [name, value] pairs. Names are compared without regard to case, and a
// header sent twice gives two values, so an empty result means that the header never reached the
// peer.
std::vector<std::string> header_values(const nlohmann::json& echo, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& pair : echo["headers"])
        if (strcasecmp(pair[0].get<std::string>().c_str(), std::string(name).c_str()) == 0)
            values.push_back(pair[1].get<std::string>());
    return values;
}

TEST_F(HttpRedirects, CredentialsGoOnlyToTheFirstOrigin) {
    struct Case {
        const char* what;
        bool cross_origin;
        RedirectPolicy policy;
        bool authorised;
    };
    const std::vector<Case> cases = {
        {"same origin, same-origin policy", false, RedirectPolicy::SameOrigin, true},
        {"same origin, follow policy", false, RedirectPolicy::Follow, true},
        {"another origin, follow policy", true, RedirectPolicy::Follow, false},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        // The relative "/echo" is resolved against the plain peer and stays on its origin; the
        // absolute URL leads to the second peer.
        std::string target = c.cross_origin ? s_other->url("/echo") : "/echo";
        auto answer = send(client, redirected(302, target, c.policy));
        ASSERT_TRUE(answer) << c.what << ": " << answer.error().display();
        ASSERT_EQ(answer->status, 200) << c.what;
        auto echo = nlohmann::json::parse(answer->body);
        auto authorization = header_values(echo, "Authorization");
        EXPECT_EQ(authorization.empty(), !c.authorised) << c.what;
        // The request has a bearer header and Basic credentials at once; where authorization is
        // kept, the explicit header has to be the one that is sent.
        for (const auto& value : authorization) EXPECT_NE(value.find("Bearer"), std::string::npos) << c.what;
        EXPECT_EQ(header_values(echo, "X-Kept"), std::vector<std::string>{"yes"}) << c.what;
        // A position of 0 means that the final URL starts with the expected peer's base URL, so
        // the redirect was followed to the right origin.
        EXPECT_EQ(answer->url.find(c.cross_origin ? s_other->url("") : s_plain->url("")), 0u) << c.what;
    }
}

TEST_F(HttpRedirects, BasicCredentialsStayBehindAtAnotherOrigin) {
    auto request = redirected(307, s_other->url("/echo"), RedirectPolicy::Follow);
    // Without the bearer header, an Authorization value can only come from the Basic credentials,
    // which takes them through the client's other path.
    request.headers.clear();
    auto answer = send(make_client(), std::move(request));
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_TRUE(header_values(nlohmann::json::parse(answer->body), "Authorization").empty());

    // The same request within one origin is the control: it shows that the credentials are sent at
    // all, so the empty result above is not just a request that never had them.
    auto same = redirected(307, "/echo", RedirectPolicy::Follow);
    same.headers.clear();
    auto same_answer = send(make_client(), std::move(same));
    ASSERT_TRUE(same_answer);
    auto sent = header_values(nlohmann::json::parse(same_answer->body), "Authorization");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("Basic ", 0), 0u);
}

TEST_F(HttpRedirects, PoliciesThatStopAtARedirect) {
    auto client = make_client();
    auto refused = send(client, redirected(302, s_other->url("/echo"), RedirectPolicy::SameOrigin));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().failure, FailureClass::Other);
    // The error text has to name the origin that was refused.
    EXPECT_NE(refused.error().text().find(s_other->url("")), std::string::npos) << refused.error().text();

    auto untouched = send(client, redirected(302, "/echo", RedirectPolicy::None));
    // With the None policy a redirect is an ordinary answer: the call succeeds, and the caller
    // gets the 302 and its Location unchanged.
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->status, 302);
    EXPECT_EQ(untouched->header("Location"), "/echo");

    auto loop = get(s_plain->url("/redirect?to=self"));
    auto looped = send(client, std::move(loop));
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error().curl_code, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(looped.error().failure, FailureClass::Other);
}

TEST_F(HttpRedirects, MethodAndBodyFollowTheStatus) {
    struct Case {
        int code;
        const char* method;
        const char* then_method;
        int then_length;
    };
    const std::vector<Case> cases = {
        {303, "PUT", "GET", 0},   {302, "POST", "GET", 0},      {307, "PUT", "PUT", 5},
        {308, "POST", "POST", 5}, {301, "DELETE", "DELETE", 0},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        auto request = redirected(c.code, "/echo", RedirectPolicy::SameOrigin);
        request.method = c.method;
        // "hello" is where the 5 in the table comes from: 307 and 308 repeat method and body,
        // while 303 after PUT and 302 after POST become a GET of length 0. DELETE is sent without
        // a body, so its 0 says only that none was added; its method survives the 301.
        if (std::string(c.method) != "DELETE") request.body = std::string("hello");
        auto answer = send(client, std::move(request));
        ASSERT_TRUE(answer) << c.code << " " << c.method << ": " << answer.error().display();
        auto echo = nlohmann::json::parse(answer->body);
        EXPECT_EQ(echo["method"], c.then_method) << c.code << " " << c.method;
        EXPECT_EQ(echo["body_length"], c.then_length) << c.code << " " << c.method;
    }
}

} // namespace

} // namespace quillmoor::testing
