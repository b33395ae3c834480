/*
 * Reads the filter keys of a search and converts them into the catalogue's filter criteria.
 * Decoding keeps absent keys as empty optionals; to_filter_criteria then leaves out what would
 * restrict nothing, such as blank text or an empty tag list.
 */
#include "mcp/map/filter_input.hpp"

#include "mcp/map/decoding.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace quillmoor::mcp::map {

namespace json = support::json;

json::DecodeResult<LabelFilterInput> LabelFilterInput::decode(const json::Json& value) {
    if (auto object = json::expect_object(value, "LabelFilterInput"); !object) return std::unexpected(object.error());
    auto kind_value = value.find("kind");
    if (kind_value == value.end()) return std::unexpected(json::missing_field("kind"));
    // The order must match Kind, because the index found here is cast straight to the enumerator:
    // "any" is index 1, Kind::Any.
    static constexpr std::array<std::string_view, 3> KINDS = {"specific", "any", "none"};
    auto kind = json::variant_index(*kind_value, KINDS);
    if (!kind) return std::unexpected(kind.error());
    LabelFilterInput filter;
    filter.kind = static_cast<Kind>(*kind);
    if (filter.kind == Kind::Specific) {
        // Read for "specific" only, so a malformed list beside "any" is not an error.
        auto ids = json::field<std::vector<std::int64_t>>(value, "label_ids");
        if (!ids) return std::unexpected(ids.error());
        filter.label_ids = std::move(*ids);
    }
    return filter;
}

bool has_text(const std::optional<std::string>& text) {
    // The unsigned char parameter matters: std::isspace is undefined for negative values other
    // than EOF, and UTF-8 bytes can be negative where char is signed.
    return text && std::ranges::any_of(*text, [](unsigned char c) { return !std::isspace(c); });
}

json::DecodeResult<FileFilterInput> FileFilterInput::decode_fields(const json::Json& object) {
    FileFilterInput f;
    for (auto result :
         {read_field(object, f.query, "query"), read_field(object, f.source_ids, "source_ids"),
          read_field(object, f.extensions, "extensions"), read_field(object, f.path_prefix, "path_prefix"),
          read_field(object, f.include_hidden, "include_hidden"), read_field(object, f.tag_ids, "tag_ids"),
          read_field(object, f.tag_mode, "tag_mode"), read_field(object, f.label_filter, "label_filter")})
        if (!result) return std::unexpected(result.error());
    return f;
}

models::scope::FilterCriteria FileFilterInput::to_filter_criteria() const {
    models::scope::FilterCriteria criteria;
    if (source_ids)
        for (auto id : *source_ids) criteria.source_ids.push_back(static_cast<std::uint64_t>(id));
    if (extensions) criteria.type_filters = *extensions;
    // The text is tested but not trimmed: " tax " is passed on with its spaces, while a text of
    // spaces alone sets nothing.
    if (has_text(query)) criteria.search_text = *query;
    if (has_text(path_prefix)) criteria.path_prefixes.push_back(*path_prefix);
    // Without ids no tag filter is made, so tag_mode alone has no effect. An absent tag_mode
    // compares unequal to And and therefore means Or.
    if (tag_ids && !tag_ids->empty()) {
        // A negative id turns into one past the rowid range: it still names no
        // tag, and stays distinct from every other id an "and" counts.
        models::tag::TagFilter tags{
            {}, tag_mode == TagModeInput::And ? models::tag::TagFilterMode::And : models::tag::TagFilterMode::Or};
        for (auto id : *tag_ids) tags.tag_ids.push_back(static_cast<std::uint64_t>(id));
        criteria.tag_filter = std::move(tags);
    }
    if (label_filter) {
        using models::color_label::ColorLabelFilterKind;
        switch (label_filter->kind) {
        case LabelFilterInput::Kind::Any: criteria.color_label_filter = {{ColorLabelFilterKind::Any, {}}}; break;
        case LabelFilterInput::Kind::None: criteria.color_label_filter = {{ColorLabelFilterKind::None, {}}}; break;
        case LabelFilterInput::Kind::Specific:
            // An empty id list sets no criterion, so "specific" without ids filters nothing,
            // unlike "none", which asks for files without a label.
            if (!label_filter->label_ids.empty())
                criteria.color_label_filter = {{ColorLabelFilterKind::Specific, label_filter->label_ids}};
            break;
        }
    }
    return criteria;
}

} // namespace quillmoor::mcp::map

namespace quillmoor::support::json {

DecodeResult<mcp::map::TagModeInput> Decoder<mcp::map::TagModeInput>::decode(const Json& value) {
    // In the enumerators' order, as decode_enum casts the index: "and" is 1, TagModeInput::And.
    static constexpr std::array<std::string_view, 2> NAMES = {"or", "and"};
    return mcp::map::decode_enum<mcp::map::TagModeInput>(value, NAMES);
}

} // namespace quillmoor::support::json
