/*
 * Pins down how a refused S3 answer turns into a NetworkError, both its kind and its exact
 * message. A table pairs a response and an operation label with the expected error, and
 * error_from_response runs over every row. Small builders make the responses and their XML bodies.
 * Two last checks hand map_s3_error an already parsed error document with HTTP 200, the case of an
 * operation that reports failure inside a successful answer.
 */
#include "network/s3/client.hpp"

#include <gtest/gtest.h>

namespace quillmoor::network::s3::client {
namespace {

using K = types::NetworkErrorKind;

http::Response answer(long status, std::string body, std::optional<std::string> region = std::nullopt) {
    http::Response r;
    r.status = status;
    r.body = std::move(body);
    // With no region given the header is absent altogether, so a 301 cannot name the right region
    // and falls back to the general hint.
    if (region) r.headers.push_back({"X-Amz-Bucket-Region", *region});
    return r;
}

std::string doc(std::string code, std::string message = "") {
    return "<Error><Code>" + code + "</Code><Message>" + message + "</Message></Error>";
}

TEST(S3ErrorMapping, RefusedAnswersBecomeShareErrors) {
    // The trailing space matters: the parenthesised detail is appended straight after this
    // sentence.
    const std::string other_region = "The bucket appears to be in a different region — check the Region field. ";
    struct Case {
        http::Response response;
        std::string label;
        NetworkError expected;
    };
    // A known error code outranks the status: HTTP 403 gives PermissionDenied for AccessDenied but
    // AuthenticationFailed for SignatureDoesNotMatch, and HTTP 400 is Transient for RequestTimeout
    // but Other for an unknown code. Without a readable code the status decides, as with the 409
    // whose body is HTML. A region header holding a control character is not quoted; that row
    // expects the general hint.
    const std::vector<Case> cases = {
        {answer(403, ""), "HeadObject", {K::PermissionDenied, "HeadObject (HTTP 403)"}},
        {answer(301, "", "eu-west-1"), "HeadObject",
         NetworkError::other("The bucket is in region \"eu-west-1\" — update the Region field and try again. "
                             "(HeadObject (HTTP 301))")},
        {answer(301, doc("PermanentRedirect", "Go elsewhere")), "ListObjectsV2",
         NetworkError::other(other_region + "(PermanentRedirect: Go elsewhere (ListObjectsV2, HTTP 301))")},
        {answer(301, "", "eu\x01west"), "ListObjectsV2",
         NetworkError::other(other_region + "(ListObjectsV2 (HTTP 301))")},
        {answer(403, doc("AccessDenied", "Access Denied")),
         "GetObject",
         {K::PermissionDenied, "AccessDenied: Access Denied (GetObject, HTTP 403)"}},
        {answer(400, doc("AuthorizationHeaderMalformed")), "GetObject",
         NetworkError::other(other_region + "(AuthorizationHeaderMalformed (GetObject, HTTP 400))")},
        {answer(403, doc("SignatureDoesNotMatch", "bad")),
         "GetObject",
         {K::AuthenticationFailed, "SignatureDoesNotMatch: bad (GetObject, HTTP 403)"}},
        {answer(503, doc("SlowDown")), "PutObject", {K::Transient, "SlowDown (PutObject, HTTP 503)"}},
        {answer(500, doc("Weird")), "PutObject", {K::Transient, "Weird (PutObject, HTTP 500)"}},
        {answer(400, doc("Weird")), "PutObject", {K::Other, "Weird (PutObject, HTTP 400)"}},
        {answer(400, doc("RequestTimeout")), "PutObject", {K::Transient, "RequestTimeout (PutObject, HTTP 400)"}},
        {answer(404, doc("NoSuchBucket", "gone")), "ListObjectsV2",
         NetworkError::other("The bucket does not exist, or these credentials cannot see it — check the bucket name "
                             "and region. (NoSuchBucket: gone (ListObjectsV2, HTTP 404))")},
        {answer(403, doc("RequestTimeTooSkewed", "skew")), "ListObjectsV2",
         NetworkError::other("This computer's clock is too far from the server's — S3 rejects requests signed more "
                             "than 15 minutes out. Check the system clock and time zone settings, then try again. "
                             "(RequestTimeTooSkewed: skew (ListObjectsV2, HTTP 403))")},
        {answer(409, "<html/>"), "CopyObject", {K::Conflict, "CopyObject (HTTP 409)"}},
        {answer(507, ""), "PutObject", {K::InsufficientStorage, "PutObject (HTTP 507)"}},
        {answer(404, ""), "GetObject", {K::NotFound, "GetObject (HTTP 404)"}},
        {answer(401, ""), "GetObject", {K::AuthenticationFailed, "GetObject (HTTP 401)"}},
        {answer(429, ""), "GetObject", {K::Transient, "GetObject (HTTP 429)"}},
    };
    // EXPECT lets the remaining rows run after a mismatch, but the printed body is empty for
    // several rows, so the label in the compared message is the better guide to which row failed.
    for (const auto& c : cases) EXPECT_EQ(error_from_response(c.response, c.label), c.expected) << c.response.body;
    // InternalError stays Transient although the status is 200, so the code alone must be enough
    // to make the failure retryable.
    EXPECT_EQ(map_s3_error(200, xml::ErrorDocument{"InternalError", "boom"}, std::nullopt, "CopyObject"),
              (NetworkError{K::Transient, "InternalError: boom (CopyObject, HTTP 200)"}));
    // An unknown code at status 200 has nothing to suggest a retry and becomes Other. The empty
    // message also drops the colon: "Odd (DeleteObjects, HTTP 200)".
    EXPECT_EQ(map_s3_error(200, xml::ErrorDocument{"Odd", ""}, std::nullopt, "DeleteObjects"),
              NetworkError::other("Odd (DeleteObjects, HTTP 200)"));
}

} // namespace
} // namespace quillmoor::network::s3::client
