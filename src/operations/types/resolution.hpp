#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/json.hpp"

namespace quillmoor::operations::types {

// The user's answer to one name clash.
enum class ResolutionChoice { Replace, KeepBoth, Skip };

// "replace", "keep_both" or "skip".
std::string_view to_str(ResolutionChoice choice);

// Answers keyed by the SOURCE item's catalogue path, never the destination's.
using Resolutions = std::map<std::string, ResolutionChoice>;

// The answer stored for a source path, if any.
std::optional<ResolutionChoice> answer_for(const Resolutions& resolutions, const std::string& source_path);

// Reads "conflictResolutions": absent or null is the empty map; any other
// non-object, or a value outside the three choices, is refused.
support::json::DecodeResult<Resolutions> decode_resolutions(const support::json::Json* value);

} // namespace quillmoor::operations::types

namespace quillmoor::support::json {

template <> struct Decoder<operations::types::ResolutionChoice> {
    static DecodeResult<operations::types::ResolutionChoice> decode(const Json& value);
};

} // namespace quillmoor::support::json
