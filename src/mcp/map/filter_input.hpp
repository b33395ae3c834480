#pragma once

// The file filter of the "search" tool: its keys sit at the top level of the
// search arguments, and it becomes the catalogue's filter record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/scope.hpp"
#include "support/json.hpp"

namespace quillmoor::mcp::map {

// How several tag ids combine: "or" (any) or "and" (all).
enum class TagModeInput { Or, And };

// A colour-label criterion tagged by "kind": "specific" (with "label_ids"),
// "any" or "none". Other keys are ignored.
struct LabelFilterInput {
    enum class Kind { Specific, Any, None };
    Kind kind = Kind::Any;
    std::vector<std::int64_t> label_ids; // Specific only

    static support::json::DecodeResult<LabelFilterInput> decode(const support::json::Json& value);
};

// Every key optional; null means absent; unknown keys are ignored.
struct FileFilterInput {
    std::optional<std::string> query;
    std::optional<std::vector<std::int64_t>> source_ids;
    std::optional<std::vector<std::string>> extensions;
    std::optional<std::string> path_prefix;
    std::optional<bool> include_hidden;
    std::optional<std::vector<std::int64_t>> tag_ids;
    std::optional<TagModeInput> tag_mode;
    std::optional<LabelFilterInput> label_filter;

    // Reads the filter keys of an arguments object (the caller checked it is one).
    static support::json::DecodeResult<FileFilterInput> decode_fields(const support::json::Json& object);

    // The catalogue's filter record; the show-hidden flag travels apart.
    models::scope::FilterCriteria to_filter_criteria() const;
};

// Whether a text holds anything besides white space.
bool has_text(const std::optional<std::string>& text);

} // namespace quillmoor::mcp::map

namespace quillmoor::support::json {

template <> struct Decoder<mcp::map::TagModeInput> {
    static DecodeResult<mcp::map::TagModeInput> decode(const Json& value);
};

} // namespace quillmoor::support::json
