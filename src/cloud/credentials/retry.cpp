/*
 * Decides from a failure's text whether another attempt is worthwhile, and logs each retry; the
 * loop that uses both is with_retry in the header.
 */
#include "cloud/credentials/retry.hpp"

#include <array>

#include "cloud/credentials/log.hpp"

namespace quillmoor::cloud::credentials {

bool is_transient_error(std::string_view text) {
    // Matching is by substring and case: "lost connection" counts as passing, "Connection lost"
    // does not.
    static constexpr std::array<std::string_view, 6> WORDS = {"DBus",       "dbus",      "disconnected",
                                                              "connection", "timed out", "temporarily unavailable"};
    for (auto word : WORDS)
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

void log_retry(std::string_view label, int attempt, std::chrono::milliseconds pause, const std::string& text) {
    logger().warn("Credential {} failed (attempt {}/{}), retrying in {}ms: {}", label, attempt, ATTEMPTS, pause.count(),
                  text);
}

} // namespace quillmoor::cloud::credentials
