/*
 * Decodes a sort order from its JSON text.
 */
#include "search/provider/search_options.hpp"

#include <array>
#include <string_view>

#include "support/error.hpp"

namespace quillmoor::support::json {

DecodeResult<search::provider::SortOrder> Decoder<search::provider::SortOrder>::decode(const Json& value) {
    // Must keep the order of the SortOrder enumerators, as the index is cast directly: "Name" is 1
    // in both.
    static constexpr std::array<std::string_view, 3> TEXTS = {"DateModified", "Name", "Size"};
    auto index = TRY(variant_index(value, TEXTS));
    return static_cast<search::provider::SortOrder>(index);
}

} // namespace quillmoor::support::json
