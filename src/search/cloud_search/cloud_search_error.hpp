#pragma once

// The failure of one cloud account's provider search, with the text the
// interface shows. Made from the cloud clients' error where those are known.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quillmoor::search::cloud_search {

class CloudSearchError {
public:
    enum class Kind { AuthRequired, RateLimited, Api, Timeout };

    // "Authentication required: {detail}"
    static CloudSearchError auth_required(std::string detail) { return {Kind::AuthRequired, std::move(detail), {}}; }
    // "{provider} rate limited"; the seconds are carried, not shown.
    static CloudSearchError rate_limited(std::string provider, std::optional<std::uint64_t> retry_after) {
        return {Kind::RateLimited, std::move(provider), retry_after};
    }
    // "API error: {detail}"
    static CloudSearchError api(std::string detail) { return {Kind::Api, std::move(detail), {}}; }
    // "Search timed out: {detail}"
    static CloudSearchError timeout(std::string detail) { return {Kind::Timeout, std::move(detail), {}}; }

    Kind kind() const { return m_kind; }
    std::optional<std::uint64_t> retry_after() const { return m_retry_after; }
    std::string display() const;

private:
    CloudSearchError(Kind kind, std::string detail, std::optional<std::uint64_t> retry_after)
        : m_kind(kind), m_detail(std::move(detail)), m_retry_after(retry_after) {}

    Kind m_kind;
    std::string m_detail; // the provider's name for RateLimited
    std::optional<std::uint64_t> m_retry_after;
};

template <class T> using CloudSearchResult = std::expected<T, CloudSearchError>;

} // namespace quillmoor::search::cloud_search
