/*
 * Decodes filter records from JSON, writes them and saved scopes back out, and computes where date
 * windows start. FilterCriteria::decode reads its members through QM_FIELD and QM_LIST_FIELD,
 * which lead on to the nested records and enums, and the first failure returns at once as the
 * error of the whole record. Enum values travel as text through name tables that reading and
 * writing share.
 */
#include "models/scope.hpp"

#include <array>
#include <chrono>

namespace quillmoor::models {

namespace json = support::json;
using json::DecodeResult;
using json::Json;
using json::OrderedJson;

namespace {

// Assigns a decoded member or returns its error from the enclosing decode.
#define QM_FIELD(target, Type, object, key)                                                                            \
    do {                                                                                                               \
        auto qm_field_ = json::field<Type>(object, key);                                                               \
        if (!qm_field_) return std::unexpected(std::move(qm_field_).error());                                          \
        target = std::move(*qm_field_);                                                                                \
    } while (0)

// A list member: missing reads as empty, but null is refused like any other non-list.
template <class T> DecodeResult<std::vector<T>> list_field(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return std::vector<T>{};
    return json::decode<std::vector<T>>(*it);
}

// The return leaves the function that uses the macro, so that function must itself return a
// DecodeResult. The do/while (0) makes the macro a single statement.
#define QM_LIST_FIELD(target, Elem, object, key)                                                                       \
    do {                                                                                                               \
        auto qm_list_ = list_field<Elem>(object, key);                                                                 \
        if (!qm_list_) return std::unexpected(std::move(qm_list_).error());                                            \
        target = std::move(*qm_list_);                                                                                 \
    } while (0)

template <class E, std::size_t N>
DecodeResult<E> decode_enum(const Json& v, const std::array<std::string_view, N>& names) {
    // The position of the text in `names` becomes the enumerator: "and" is at index 1, so it
    // decodes to TagFilterMode::And.
    auto index = json::variant_index(v, names);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<E>(*index);
}

// The index is not checked, so the value must be an enumerator that has an entry in `names`.
template <class E, std::size_t N> std::string_view enum_name(E value, const std::array<std::string_view, N>& names) {
    return names[static_cast<std::size_t>(value)];
}

// Each table follows the declaration order of its enum, because decode_enum and enum_name convert
// by position. An enumerator added or moved needs the same change here, or a stored name would
// read back as another value.
constexpr std::array<std::string_view, 2> TAG_MODE_NAMES = {"or", "and"};
constexpr std::array<std::string_view, 3> LABEL_KIND_NAMES = {"any", "none", "specific"};
constexpr std::array<std::string_view, 9> PRESET_NAMES = {
    "last7_days",   "last14_days", "last30_days", "last_month",   "last3_months",
    "last6_months", "last_year",   "this_month",  "custom_range",
};
constexpr std::array<std::string_view, 4> VIEW_NAMES = {"flat", "folder", "column", "grid"};

} // namespace

// ---- tags ---------------------------------------------------------------------

std::string_view tag::to_text(TagFilterMode mode) { return enum_name(mode, TAG_MODE_NAMES); }

DecodeResult<tag::TagFilter> tag::TagFilter::decode(const Json& v) {
    if (auto ok = json::expect_object(v, "TagFilter"); !ok) return std::unexpected(ok.error());
    TagFilter out;
    QM_FIELD(out.tag_ids, std::vector<std::uint64_t>, v, "tagIds");
    QM_FIELD(out.mode, TagFilterMode, v, "mode");
    return out;
}

OrderedJson tag::to_json(const TagFilter& filter) {
    return OrderedJson{{"tagIds", filter.tag_ids}, {"mode", to_text(filter.mode)}};
}

// ---- colour labels --------------------------------------------------------------

DecodeResult<color_label::ColorLabelFilter> color_label::ColorLabelFilter::decode(const Json& v) {
    if (auto ok = json::expect_object(v, "ColorLabelFilter"); !ok) return std::unexpected(ok.error());
    // ColorLabelFilterKind has no Decoder for QM_FIELD to use, so the key is looked up and its
    // absence reported by hand.
    auto kind_it = v.find("kind");
    if (kind_it == v.end()) return std::unexpected(json::missing_field("kind"));
    auto kind = decode_enum<ColorLabelFilterKind>(*kind_it, LABEL_KIND_NAMES);
    if (!kind) return std::unexpected(std::move(kind).error());
    ColorLabelFilter out{*kind, {}};
    // The ids are required for Specific and not looked at otherwise, so {"kind": "any",
    // "labelIds": null} still decodes, with an empty list.
    if (out.kind == ColorLabelFilterKind::Specific) QM_FIELD(out.label_ids, std::vector<std::int64_t>, v, "labelIds");
    return out;
}

OrderedJson color_label::to_json(const ColorLabelFilter& filter) {
    OrderedJson out{{"kind", enum_name(filter.kind, LABEL_KIND_NAMES)}};
    // Written even when the list is empty, because decode refuses a Specific filter without this
    // key.
    if (filter.kind == ColorLabelFilterKind::Specific) out["labelIds"] = filter.label_ids;
    return out;
}

// ---- date ranges ----------------------------------------------------------------

namespace scope {

namespace {

using namespace std::chrono;

constexpr std::int64_t SECONDS_PER_DAY = 86400;

struct CalendarTime {
    year_month_day date;
    seconds time_of_day;
};

CalendarTime split(std::int64_t unix_seconds) {
    sys_seconds at{seconds{unix_seconds}};
    // floor rounds towards the past, which keeps the time of day non-negative before 1970: -1
    // splits into 31 December 1969 and 86399 seconds.
    auto day = floor<days>(at);
    return {year_month_day{day}, at - day};
}

// SQLite's '-1 month' on 31 March overflows 31 February into 3 March and so
// drops the first days of the window; clamping to the month's last day keeps them.
std::int64_t months_back(std::int64_t now_unix, int count) {
    auto [date, time_of_day] = split(now_unix);
    // Subtracting months changes the year and month but leaves the day alone: 31 May less 3 months
    // is 31 February, which ok() rejects and the next line turns into 28 or 29 February.
    year_month_day earlier = date - months{count};
    if (!earlier.ok()) earlier = year_month_day{earlier.year() / earlier.month() / last};
    return (sys_days{earlier} + time_of_day).time_since_epoch().count();
}

// Midnight UTC on the first of the month, so any moment on 17 May gives 1 May 00:00:00.
std::int64_t start_of_month(std::int64_t now_unix) {
    auto date = split(now_unix).date;
    return sys_seconds{sys_days{date.year() / date.month() / 1}}.time_since_epoch().count();
}

} // namespace

std::string_view to_text(RelativeDatePreset preset) { return enum_name(preset, PRESET_NAMES); }

std::optional<std::int64_t> window_start(RelativeDatePreset preset, std::int64_t now_unix) {
    switch (preset) {
    // The day presets are plain spans of seconds and do not snap to midnight: seven days is 604800
    // seconds, so the window opens at the current time of day.
    case RelativeDatePreset::Last7Days: return now_unix - 7 * SECONDS_PER_DAY;
    case RelativeDatePreset::Last14Days: return now_unix - 14 * SECONDS_PER_DAY;
    case RelativeDatePreset::Last30Days: return now_unix - 30 * SECONDS_PER_DAY;
    case RelativeDatePreset::LastMonth: return months_back(now_unix, 1);
    case RelativeDatePreset::Last3Months: return months_back(now_unix, 3);
    case RelativeDatePreset::Last6Months: return months_back(now_unix, 6);
    // Twelve month steps rather than 365 days, so leap years do not shift the date; 29 February
    // 2024 goes back to 28 February 2023.
    case RelativeDatePreset::LastYear: return months_back(now_unix, 12);
    case RelativeDatePreset::ThisMonth: return start_of_month(now_unix);
    case RelativeDatePreset::CustomRange: return std::nullopt;
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return std::nullopt;
}

DecodeResult<DateRange> DateRange::decode(const Json& v) {
    if (auto ok = json::expect_object(v, "DateRange"); !ok) return std::unexpected(ok.error());
    DateRange out;
    QM_FIELD(out.preset, RelativeDatePreset, v, "preset");
    // Both dates are read whatever the preset, and their order is not checked: a start after the
    // end still decodes.
    QM_FIELD(out.start_date, std::optional<std::int64_t>, v, "startDate");
    QM_FIELD(out.end_date, std::optional<std::int64_t>, v, "endDate");
    return out;
}

OrderedJson to_json(const DateRange& range) {
    OrderedJson out{{"preset", to_text(range.preset)}};
    if (range.start_date) out["startDate"] = *range.start_date;
    if (range.end_date) out["endDate"] = *range.end_date;
    return out;
}

// ---- filter criteria --------------------------------------------------------------

DecodeResult<FilterCriteria> FilterCriteria::decode(const Json& v) {
    if (auto ok = json::expect_object(v, "FilterCriteria"); !ok) return std::unexpected(ok.error());
    FilterCriteria out;
    // Ids are read as unsigned and stay so; turning them into row ids is left to whoever uses the
    // filter.
    QM_LIST_FIELD(out.source_ids, UnsignedWireId, v, "sourceIds");
    QM_LIST_FIELD(out.type_filters, std::string, v, "typeFilters");
    QM_FIELD(out.date_range, std::optional<DateRange>, v, "dateRange");
    QM_FIELD(out.search_text, std::optional<std::string>, v, "searchText");
    QM_LIST_FIELD(out.path_prefixes, std::string, v, "pathPrefixes");
    QM_FIELD(out.content_search_query, std::optional<std::string>, v, "contentSearchQuery");
    QM_FIELD(out.tag_filter, std::optional<tag::TagFilter>, v, "tagFilter");
    QM_FIELD(out.color_label_filter, std::optional<color_label::ColorLabelFilter>, v, "colorLabelFilter");
    return out;
}

OrderedJson to_json(const FilterCriteria& f) {
    // These two lists are written even when empty, while an empty pathPrefixes is left out.
    // list_field reads the missing key back as an empty list, so both forms decode to the same
    // record.
    OrderedJson out{{"sourceIds", f.source_ids}, {"typeFilters", f.type_filters}};
    if (f.date_range) out["dateRange"] = to_json(*f.date_range);
    if (f.search_text) out["searchText"] = *f.search_text;
    if (!f.path_prefixes.empty()) out["pathPrefixes"] = f.path_prefixes;
    if (f.content_search_query) out["contentSearchQuery"] = *f.content_search_query;
    if (f.tag_filter) out["tagFilter"] = tag::to_json(*f.tag_filter);
    if (f.color_label_filter) out["colorLabelFilter"] = color_label::to_json(*f.color_label_filter);
    return out;
}

DecodeResult<std::string> to_json_text(const FilterCriteria& filters) {
    // A text that is not valid UTF-8 makes dump() throw; its message is the failure.
    try {
        return to_json(filters).dump();
    } catch (const OrderedJson::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

DecodeResult<FilterCriteria> filter_criteria_from_text(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (!parsed) return std::unexpected(std::move(parsed).error());
    return FilterCriteria::decode(*parsed);
}

bool is_empty(const FilterCriteria& f) {
    // An empty string counts as absent, but one space does not. In the test below, a tag filter
    // without ids counts as nothing whatever its mode, while a label filter counts whatever its
    // kind.
    auto blank = [](const std::optional<std::string>& s) { return !s || s->empty(); };
    return f.source_ids.empty() && f.type_filters.empty() && f.path_prefixes.empty() && !f.date_range &&
           blank(f.search_text) && blank(f.content_search_query) && (!f.tag_filter || f.tag_filter->tag_ids.empty()) &&
           !f.color_label_filter;
}

// ---- views and scopes -------------------------------------------------------------

std::string_view to_text(ViewMode mode) { return enum_name(mode, VIEW_NAMES); }

// Falls back to Flat where Decoder<ViewMode> returns an error, so an unknown stored name does not
// fail the read. The match is case-sensitive: "grid" gives Grid, but "Grid" gives Flat.
ViewMode view_mode_from_str(std::string_view text) {
    for (std::size_t i = 0; i < VIEW_NAMES.size(); ++i)
        if (VIEW_NAMES[i] == text) return static_cast<ViewMode>(i);
    return ViewMode::Flat;
}

OrderedJson to_json(const Scope& s) {
    return OrderedJson{
        {"id", s.id},
        {"name", s.name},
        {"filters", to_json(s.filters)},
        {"view", to_text(s.view)},
        {"createdAt", s.created_at},
        {"displayOrder", s.display_order},
    };
}

} // namespace scope

} // namespace quillmoor::models

namespace quillmoor::support::json {

// These three definitions belong in this file because decode_enum and the name tables sit in its
// unnamed namespace and cannot be reached from another one.
DecodeResult<models::scope::RelativeDatePreset> Decoder<models::scope::RelativeDatePreset>::decode(const Json& v) {
    return models::decode_enum<models::scope::RelativeDatePreset>(v, models::PRESET_NAMES);
}

DecodeResult<models::scope::ViewMode> Decoder<models::scope::ViewMode>::decode(const Json& v) {
    return models::decode_enum<models::scope::ViewMode>(v, models::VIEW_NAMES);
}

DecodeResult<models::tag::TagFilterMode> Decoder<models::tag::TagFilterMode>::decode(const Json& v) {
    return models::decode_enum<models::tag::TagFilterMode>(v, models::TAG_MODE_NAMES);
}

} // namespace quillmoor::support::json
