#pragma once

// The filter record of the filter bar, listings and saved scopes, and the
// saved-scope record, with their JSON wire forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/ids.hpp"
#include "support/json.hpp"

namespace quillmoor::models::tag {

// How a file's tags must meet the listed ones.
enum class TagFilterMode {
    Or,  // any listed tag
    And, // every listed tag
};

// Keeps files by their tags: {"tagIds": [...], "mode": "or" | "and"}, both
// required; tag ids are never negative.
struct TagFilter {
    std::vector<std::uint64_t> tag_ids;
    TagFilterMode mode = TagFilterMode::Or;

    bool operator==(const TagFilter&) const = default;
    static support::json::DecodeResult<TagFilter> decode(const support::json::Json& value);
};

std::string_view to_text(TagFilterMode mode);
support::json::OrderedJson to_json(const TagFilter& filter);

} // namespace quillmoor::models::tag

namespace quillmoor::models::color_label {

enum class ColorLabelFilterKind {
    Any,      // files that carry some label
    None,     // files without a label
    Specific, // files carrying one of `label_ids`
};

// Keeps files by their colour label; JSON tagged by "kind". `label_ids` is
// used by Specific only.
struct ColorLabelFilter {
    ColorLabelFilterKind kind = ColorLabelFilterKind::Any;
    std::vector<std::int64_t> label_ids;

    bool operator==(const ColorLabelFilter&) const = default;
    static support::json::DecodeResult<ColorLabelFilter> decode(const support::json::Json& value);
};

support::json::OrderedJson to_json(const ColorLabelFilter& filter);

} // namespace quillmoor::models::color_label

namespace quillmoor::models::scope {

// A window on the modification time, counted back from now (UTC), or an
// explicit range of Unix seconds.
enum class RelativeDatePreset {
    Last7Days,
    Last14Days,
    Last30Days,
    LastMonth,
    Last3Months,
    Last6Months,
    LastYear,
    ThisMonth,
    CustomRange,
};

std::string_view to_text(RelativeDatePreset preset);

// First Unix second inside the preset's window at `now_unix`; none for
// CustomRange. Month steps land on the same day and time of the earlier
// month, or on its last day when that month is shorter.
std::optional<std::int64_t> window_start(RelativeDatePreset preset, std::int64_t now_unix);

// The date part of a filter. The dates matter only with CustomRange.
struct DateRange {
    RelativeDatePreset preset = RelativeDatePreset::CustomRange;
    std::optional<std::int64_t> start_date;
    std::optional<std::int64_t> end_date;

    bool operator==(const DateRange&) const = default;
    static support::json::DecodeResult<DateRange> decode(const support::json::Json& value);
};

support::json::OrderedJson to_json(const DateRange& range);

// The one filter record. Empty lists and absent parts filter nothing.
struct FilterCriteria {
    // As the page sent them, unsigned, and stored with a scope as they came;
    // the SQL builder binds one past the rowid range so that it matches nothing.
    std::vector<UnsignedWireId> source_ids;
    std::vector<std::string> type_filters;
    std::optional<DateRange> date_range;
    std::optional<std::string> search_text; // boolean name query
    std::vector<std::string> path_prefixes;
    std::optional<std::string> content_search_query; // travels only; no SQL
    std::optional<tag::TagFilter> tag_filter;
    std::optional<color_label::ColorLabelFilter> color_label_filter;

    bool operator==(const FilterCriteria&) const = default;
    // Every key optional, unknown keys ignored, null refused for the lists.
    static support::json::DecodeResult<FilterCriteria> decode(const support::json::Json& value);
};

support::json::OrderedJson to_json(const FilterCriteria& filters);
// The text stored in the `filters` column of saved scopes; fails with the
// writer's message on a text that is not valid UTF-8.
support::json::DecodeResult<std::string> to_json_text(const FilterCriteria& filters);
// Reads the stored text; a member given twice fails ("duplicate field `x`").
support::json::DecodeResult<FilterCriteria> filter_criteria_from_text(std::string_view text);

// True when no part would narrow anything, as saved scopes judge it: blank
// search texts, any colour-label filter and any date range still count.
bool is_empty(const FilterCriteria& filters);

// How a scope's results are shown.
enum class ViewMode {
    Flat,
    Folder,
    Column,
    Grid,
};

std::string_view to_text(ViewMode mode);
// Reads the stored column: exact names, and anything else as Flat.
ViewMode view_mode_from_str(std::string_view text);

// A saved, named filter and the view it opens in.
struct Scope {
    std::int64_t id = 0;
    std::string name;
    FilterCriteria filters;
    ViewMode view = ViewMode::Flat;
    std::int64_t created_at = 0;
    std::int32_t display_order = 0;

    bool operator==(const Scope&) const = default;
};

// {"id", "name", "filters" (an object), "view", "createdAt", "displayOrder"}.
support::json::OrderedJson to_json(const Scope& scope);

} // namespace quillmoor::models::scope

namespace quillmoor::support::json {

// Exact value names only, as command arguments and stored filters require.
template <> struct Decoder<models::scope::RelativeDatePreset> {
    static DecodeResult<models::scope::RelativeDatePreset> decode(const Json& v);
};
template <> struct Decoder<models::scope::ViewMode> {
    static DecodeResult<models::scope::ViewMode> decode(const Json& v);
};
template <> struct Decoder<models::tag::TagFilterMode> {
    static DecodeResult<models::tag::TagFilterMode> decode(const Json& v);
};

} // namespace quillmoor::support::json
