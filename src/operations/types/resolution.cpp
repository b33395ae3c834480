/*
 * Reads and looks up the answers to name clashes. decode_resolutions builds the map, with the
 * Decoder specialisation at the end turning a choice text into its enum value.
 */
#include "operations/types/resolution.hpp"

#include "support/error.hpp"

#include <array>
#include <string_view>

namespace quillmoor::operations::types {

namespace {
// Serves both directions, as text by enum value and enum value by position, so it must keep the
// order of ResolutionChoice.
constexpr std::array<std::string_view, 3> CHOICE_TEXTS = {"replace", "keep_both", "skip"};
}

std::string_view to_str(ResolutionChoice choice) { return CHOICE_TEXTS[static_cast<std::size_t>(choice)]; }

std::optional<ResolutionChoice> answer_for(const Resolutions& resolutions, const std::string& source_path) {
    auto it = resolutions.find(source_path);
    if (it == resolutions.end()) return std::nullopt;
    return it->second;
}

support::json::DecodeResult<Resolutions> decode_resolutions(const support::json::Json* value) {
    // Having no answers is valid input, not an error.
    if (value == nullptr || value->is_null()) return Resolutions{};
    return support::json::decode<Resolutions>(*value);
}

} // namespace quillmoor::operations::types

namespace quillmoor::support::json {

DecodeResult<operations::types::ResolutionChoice>
Decoder<operations::types::ResolutionChoice>::decode(const Json& value) {
    auto index = TRY(variant_index(value, operations::types::CHOICE_TEXTS));
    return static_cast<operations::types::ResolutionChoice>(index);
}

} // namespace quillmoor::support::json
