/*
 * Checks the exact wording of cloud errors. A table pairs errors built by the library's factory
 * functions with the text they must show, and one loop compares that text with both the display
 * call and the string conversion. A second test sends an error through a Result and reads its kind
 * and text back. The strings are compared whole, so rewording a message in the library means
 * changing its row here as well.
 */
#include "cloud/cloud_error.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::cloud::types {
namespace {

using Kind = CloudErrorKind;

struct TextCase {
    CloudError error;
    std::string text;
};

// Every kind, and the payload forms whose text differs.
TEST(CloudError, DisplaysEachKindWithItsPayload) {
    // Shared by the three missing-permission rows, which differ only in the sentence before it.
    const std::string hint =
        "Reconnecting will not fix this; the permission must be granted in the provider's app settings.";
    // An empty payload is not an absent one. missing_permission("") still prints its pair of
    // quotes, while nullopt selects a sentence that names no permission; rate_limited(0) prints "0
    // seconds", while nullopt drops the delay. api(0, "") keeps the space after the colon.
    const std::vector<TextCase> cases = {
        {CloudError::of(Kind::AuthorizationDeclined), "The authorization request was declined"},
        {CloudError::of(Kind::AuthorizationIncomplete),
         "The provider didn't finish the connection. If your browser showed a message, that explains why."},
        {CloudError::of(Kind::AuthorizationSuperseded), "Authorization superseded by a newer attempt"},
        {CloudError::of(Kind::AuthorizationAbandoned), "Connection attempt abandoned"},
        {CloudError::of(Kind::AccountAlreadyConnected), "Account already connected"},
        {CloudError::token_exchange_failed("bad code"), "Failed to exchange authorization code: bad code"},
        {CloudError::of(Kind::AuthRequired), "Authentication required"},
        {CloudError::missing_permission("files.content.read"),
         "Quillmoor is missing the \"files.content.read\" permission for this account. " + hint},
        {CloudError::missing_permission(""), "Quillmoor is missing the \"\" permission for this account. " + hint},
        {CloudError::missing_permission(std::nullopt),
         "Quillmoor is missing a permission required for this operation. " + hint},
        {CloudError::token_refresh_failed("expired"), "Failed to refresh tokens: expired"},
        {CloudError::network("connection refused"), "Network error: connection refused"},
        {CloudError::rate_limited(30), "Rate limited, retry after 30 seconds"},
        {CloudError::rate_limited(0), "Rate limited, retry after 0 seconds"},
        {CloudError::rate_limited(std::nullopt), "Rate limited"},
        {CloudError::api(409, "path/not_found"), "API error (409): path/not_found"},
        {CloudError::api(0, ""), "API error (0): "},
        {CloudError::credential("locked"), "Credential error: locked"},
        {CloudError::of(Kind::SourceNotFound), "Cloud source not found"},
        {CloudError::of(Kind::ItemNotFound), "Item not found"},
        {CloudError::of(Kind::SyncInProgress), "Sync already in progress"},
        {CloudError::account_mismatch("dbid:A", "dbid:B"), "Account mismatch: expected dbid:A, got dbid:B"},
        {CloudError::database("disk I/O error"), "Database error: disk I/O error"},
        {CloudError::of(Kind::Cancelled), "Sync cancelled"},
        {CloudError::of(Kind::SyncTimedOut), "Sync timed out, progress saved for next run"},
    };
    // A mismatch does not end the loop, so one run reports every wrong row; the two strings
    // printed on failure tell which row it was.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.text);
        // The message a command hands on is the display text, nothing added.
        EXPECT_EQ(static_cast<std::string>(c.error), c.text);
    }
}

TEST(CloudError, ResultCarriesTheError) {
    Result<int> failed = std::unexpected(CloudError::credential("no keyring"));
    // Must stop the test here, because error() may only be read from a result that holds no value.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Kind::Credential);
    EXPECT_EQ(failed.error().display(), "Credential error: no keyring");
}

} // namespace
} // namespace quillmoor::cloud::types
