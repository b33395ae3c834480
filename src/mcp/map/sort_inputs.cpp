/*
 * Maps the sort arguments from their JSON spellings to the catalogue's own column and direction
 * types. The decoders at the end produce the input enums, and the two functions above them
 * translate those for the query.
 */
#include "mcp/map/sort_inputs.hpp"

#include "mcp/map/decoding.hpp"

#include <array>
#include <string_view>

namespace quillmoor::mcp::map {

models::SortColumn sort_column(SearchSortInput input) {
    switch (input) {
    case SearchSortInput::Size: return models::SortColumn::Size;
    case SearchSortInput::Modified:
    case SearchSortInput::DateModified: return models::SortColumn::ModifiedAt;
    // Name leaves the switch for the final return, which also gives the function a value on every
    // path.
    case SearchSortInput::Name: break;
    }
    return models::SortColumn::Name;
}

models::SortDirection sort_direction(std::optional<SortDirInput> input) {
    // An empty optional never equals Desc, so an absent direction falls to Asc without a test of
    // its own.
    return input == SortDirInput::Desc ? models::SortDirection::Desc : models::SortDirection::Asc;
}

} // namespace quillmoor::mcp::map

namespace quillmoor::support::json {

using mcp::map::SearchSortInput;
using mcp::map::SortDirInput;

DecodeResult<SortDirInput> Decoder<SortDirInput>::decode(const Json& value) {
    static constexpr std::array<std::string_view, 2> NAMES = {"asc", "desc"};
    return mcp::map::decode_enum<SortDirInput>(value, NAMES);
}

DecodeResult<SearchSortInput> Decoder<SearchSortInput>::decode(const Json& value) {
    static constexpr std::array<std::string_view, 4> NAMES = {"name", "size", "modified", "date_modified"};
    return mcp::map::decode_enum<SearchSortInput>(value, NAMES);
}

} // namespace quillmoor::support::json
