/*
 * Reads a Retry-After header into a wait and attaches it to a share error. The header is tried as
 * a count of seconds first, then as an HTTP date.
 */
#include "network/transport/retry_after.hpp"

#include <charconv>
#include <ctime>
#include <string_view>

#include "http/http_date.hpp"

namespace quillmoor::network::transport {

namespace {

std::optional<std::int64_t> delay_seconds(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::int64_t seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars stops at the first character that is no digit, so the end check refuses "12abc";
    // a number too large for 64 bits sets ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || seconds < 0) return std::nullopt;
    return seconds;
}

} // namespace

std::optional<std::chrono::seconds> retry_after_of(const http::Response& answer, std::int64_t now_unix) {
    auto value = answer.header("Retry-After");
    if (!value) return std::nullopt;
    if (auto seconds = delay_seconds(*value)) return std::chrono::seconds(*seconds);
    auto date = http::parse_http_date(*value);
    if (!date) return std::nullopt;
    // A date at 1000 with the clock at 940 gives 60 s; a date at 900 gives 0, not a negative wait.
    return std::chrono::seconds(*date > now_unix ? *date - now_unix : 0);
}

types::NetworkError with_retry_after(types::NetworkError error, const http::Response& answer) {
    if (error.is_retryable()) error.retry_after = retry_after_of(answer, static_cast<std::int64_t>(std::time(nullptr)));
    return error;
}

} // namespace quillmoor::network::transport
