#pragma once

// The arguments of the "search" tool: its own keys beside the file filter's.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "mcp/map/filter_input.hpp"
#include "mcp/map/sort_inputs.hpp"
#include "support/json.hpp"

namespace quillmoor::mcp::map {

// "files" (names and metadata) or "content" (inside file contents).
enum class SearchMode { Files, Content };

// What a files-mode search returns: "records", "count" or "count_by_source".
enum class SearchResultKind { Records, Count, CountBySource };

struct SearchInput {
    SearchMode mode = SearchMode::Files;
    SearchResultKind result = SearchResultKind::Records;
    bool result_given = false; // "records" named explicitly
    std::optional<std::uint64_t> scope_id;
    std::optional<std::uint64_t> limit;
    std::optional<std::uint64_t> offset;
    std::optional<SearchSortInput> sort_by;
    std::optional<SortDirInput> sort_dir;
    std::optional<std::uint64_t> max_results;
    FileFilterInput filter;

    // "mode" and "result" may be absent but not null; the rest may be null.
    static support::json::DecodeResult<SearchInput> decode(const support::json::Json& value);

    // Refuses inputs of the other mode, with the message the assistant sees.
    std::expected<void, std::string> validate() const;
};

inline constexpr std::uint64_t DEFAULT_LIMIT = 50;
inline constexpr std::uint64_t MAX_LIMIT = 500;
inline constexpr std::uint64_t DEFAULT_MAX_RESULTS = 50;
inline constexpr std::uint64_t MAX_MAX_RESULTS = 200;

} // namespace quillmoor::mcp::map

namespace quillmoor::support::json {

template <> struct Decoder<mcp::map::SearchMode> {
    static DecodeResult<mcp::map::SearchMode> decode(const Json& value);
};
template <> struct Decoder<mcp::map::SearchResultKind> {
    static DecodeResult<mcp::map::SearchResultKind> decode(const Json& value);
};

} // namespace quillmoor::support::json
