/*
 * Turns the JSON arguments of a search call into a SearchInput and checks that they suit the
 * chosen mode. decode settles the shape and types of the values, filling in the default mode and
 * result, and hands the same object to FileFilterInput for the filter keys. validate is a separate
 * step on the decoded record, because a key can be well typed and still belong to the other mode.
 */
#include "mcp/map/search_input.hpp"

#include "mcp/map/decoding.hpp"

#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillmoor::mcp::map {

namespace json = support::json;

namespace {

// A member that must hold a value when it is present (null is refused).
template <class T> json::DecodeResult<std::optional<T>> present_value(const json::Json& object, std::string_view key) {
    // A missing key gives an empty optional, which lets the caller pick its default. A null does
    // not count as missing: it goes to the decoder of T like any other value.
    auto it = object.find(key);
    if (it == object.end()) return std::optional<T>{};
    auto value = json::decode<T>(*it);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(*value);
}

// The files-only inputs present in a content-mode call, in a fixed order.
std::vector<std::string_view> files_only_inputs(const SearchInput& in) {
    std::vector<std::string_view> names;
    const auto& f = in.filter;
    if (in.result != SearchResultKind::Records) names.push_back("result");
    if (in.scope_id) names.push_back("scope_id");
    if (in.limit) names.push_back("limit");
    if (in.offset) names.push_back("offset");
    if (in.sort_dir) names.push_back("sort_dir");
    // An empty tag list counts as not given, so a content call that sends "tag_ids": [] is not
    // refused for it.
    if (f.tag_ids && !f.tag_ids->empty()) names.push_back("tag_ids");
    if (f.tag_mode) names.push_back("tag_mode");
    if (f.label_filter) names.push_back("label_filter");
    if (has_text(f.path_prefix)) names.push_back("path_prefix");
    if (f.include_hidden) names.push_back("include_hidden");
    return names;
}

} // namespace

json::DecodeResult<SearchInput> SearchInput::decode(const json::Json& value) {
    if (auto object = json::expect_object(value, "SearchInput"); !object) return std::unexpected(object.error());
    SearchInput in;
    auto mode = present_value<SearchMode>(value, "mode");
    if (!mode) return std::unexpected(mode.error());
    in.mode = mode->value_or(SearchMode::Files);
    auto result = present_value<SearchResultKind>(value, "result");
    if (!result) return std::unexpected(result.error());
    in.result = result->value_or(SearchResultKind::Records);
    in.result_given = result->has_value();
    // The braced list is built before the loop starts, so all six fields are read first and the
    // error returned is that of the earliest failing one in this order. With both limit and
    // sort_dir malformed, the caller hears about limit.
    for (auto step : {read_field(value, in.scope_id, "scope_id"), read_field(value, in.limit, "limit"),
                      read_field(value, in.offset, "offset"), read_field(value, in.sort_by, "sort_by"),
                      read_field(value, in.sort_dir, "sort_dir"), read_field(value, in.max_results, "max_results")})
        if (!step) return std::unexpected(step.error());
    auto filter = FileFilterInput::decode_fields(value);
    if (!filter) return std::unexpected(filter.error());
    in.filter = std::move(*filter);
    return in;
}

std::expected<void, std::string> SearchInput::validate() const {
    if (mode == SearchMode::Content) {
        auto names = files_only_inputs(*this);
        if (!names.empty())
            return std::unexpected(
                fmt::format("these inputs apply only to mode \"files\", not \"content\": {}", fmt::join(names, ", ")));
        return {};
    }
    // Presence is what counts here, not the value: a max_results of 0 is refused in files mode
    // too.
    if (max_results)
        return std::unexpected(
            std::string("`max_results` applies only to mode \"content\"; files mode uses `limit`/`offset`"));
    return {};
}

} // namespace quillmoor::mcp::map

namespace quillmoor::support::json {

DecodeResult<mcp::map::SearchMode> Decoder<mcp::map::SearchMode>::decode(const Json& value) {
    // The names stand in the order of the enumerators and are all that decode_enum is handed, so a
    // new mode needs its name at the matching position.
    static constexpr std::array<std::string_view, 2> NAMES = {"files", "content"};
    return mcp::map::decode_enum<mcp::map::SearchMode>(value, NAMES);
}

DecodeResult<mcp::map::SearchResultKind> Decoder<mcp::map::SearchResultKind>::decode(const Json& value) {
    static constexpr std::array<std::string_view, 3> NAMES = {"records", "count", "count_by_source"};
    return mcp::map::decode_enum<mcp::map::SearchResultKind>(value, NAMES);
}

} // namespace quillmoor::support::json
