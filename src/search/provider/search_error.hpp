#pragma once

// The failure of the local content search, with the text the interface shows.

#include <cstdint>
#include <expected>
#include <string>

namespace quillmoor::search::provider {

class SearchError {
public:
    enum class Kind { Unavailable, Timeout, Failed };

    // "Search backend unavailable: {detail}"
    static SearchError unavailable(std::string detail) { return {Kind::Unavailable, std::move(detail), 0}; }
    // "Search timed out after {seconds}s"
    static SearchError timeout(std::uint64_t seconds) { return {Kind::Timeout, {}, seconds}; }
    // "Search failed: {detail}"
    static SearchError failed(std::string detail) { return {Kind::Failed, std::move(detail), 0}; }

    Kind kind() const { return m_kind; }
    std::string display() const;

private:
    SearchError(Kind kind, std::string detail, std::uint64_t seconds)
        : m_kind(kind), m_detail(std::move(detail)), m_seconds(seconds) {}

    Kind m_kind;
    std::string m_detail;
    std::uint64_t m_seconds;
};

template <class T> using SearchResult = std::expected<T, SearchError>;

} // namespace quillmoor::search::provider
