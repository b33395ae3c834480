// Layout and view defaults: the default view and sort of a source, the grid
// thumbnail size, the preview pane and the sidebar.

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/settings_common.hpp"
#include "commands/settings_parts.hpp"
#include "commands/settings_records.hpp"

namespace quillmoor::commands::settings {

namespace {

using persistence::settings::parse_integer;

// check_sort accepts only these exact spellings, and its messages list them in this order.
constexpr std::array<std::string_view, 3> SORT_COLUMNS{"name", "size", "modified_at"};
constexpr std::array<std::string_view, 2> SORT_DIRECTIONS{"asc", "desc"};

// An integer key's value, or `fallback` when it has none or does not parse,
// then clamped when limits are given.
template <class I>
std::function<OrderedJson(const StoredText&)> integer_or(I fallback, std::optional<std::pair<I, I>> limits = {}) {
    // The limits and the fallback are captured by value because the returned function is kept by
    // the registry long after this call has ended.
    return [fallback, limits](const StoredText& text) {
        I value = text ? parse_integer<I>(*text).value_or(fallback) : fallback;
        // The clamp comes after the fallback is chosen, so it covers both. With limits 200 and
        // 400, a stored 1000 is answered as 400 while the row itself stays unchanged. std::clamp
        // needs the first limit to be no greater than the second.
        if (limits) value = std::clamp(value, limits->first, limits->second);
        return OrderedJson(value);
    };
}

// A `to_text` that never refuses: a value outside the limits is stored as the nearest one. With
// 200 and 400, an argument of 150 is stored as "200". The setter still answers null, so a caller
// learns the adjusted value only by reading the key again. `low` must not exceed `high`.
template <class I> std::function<std::expected<std::string, std::string>(const I&)> clamped_text(I low, I high) {
    return [low, high](const I& value) -> std::expected<std::string, std::string> {
        return fmt::format("{}", std::clamp(value, low, high));
    };
}

// Unlike clamped_text, this refuses a value out of range, and run_key_setter then returns before
// its write. Both ends are allowed: 80 and 256 pass, 79 and 257 do not.
std::expected<std::string, std::string> thumbnail_size_text(const std::int32_t& size) {
    if (size < 80 || size > 256)
        return std::unexpected(std::string("Invalid thumbnail size. Must be between 80 and 256"));
    return fmt::format("{}", size);
}

// Each falls back to its former key, then to its default, independently.
asio::awaitable<CommandOutput> get_default_sort(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    // The positions matter: each current key is followed by its former key, and the fallbacks
    // below pick the values by index.
    constexpr std::array<std::string_view, 4> keys{"default_sort_column", "sort_column", "default_sort_direction",
                                                   "sort_direction"};
    CO_TRY_ASSIGN(auto values, persistence::settings::read_keys(*db, keys));
    // With only "sort_column" stored as "size", the answer is column "size" from the former key
    // and direction "asc" from the default.
    SortPreference sort{values[0].value_or(values[1].value_or("name")), values[2].value_or(values[3].value_or("asc"))};
    co_return OrderedJson(sort);
}

// The column is tested first, so when both are wrong the message names only the column. The
// comparison is exact, so "Name" is refused.
std::expected<void, std::string> check_sort(const SortPreference& sort) {
    if (std::find(SORT_COLUMNS.begin(), SORT_COLUMNS.end(), sort.column) == SORT_COLUMNS.end())
        return std::unexpected(
            fmt::format("Invalid sort column '{}'. Must be one of: {}", sort.column, fmt::join(SORT_COLUMNS, ", ")));
    if (std::find(SORT_DIRECTIONS.begin(), SORT_DIRECTIONS.end(), sort.direction) == SORT_DIRECTIONS.end())
        return std::unexpected(fmt::format("Invalid sort direction '{}'. Must be one of: {}", sort.direction,
                                           fmt::join(SORT_DIRECTIONS, ", ")));
    return {};
}

// Both keys are written in one transaction, so a failure never leaves a new
// column beside the old direction.
asio::awaitable<CommandOutput> set_default_sort(CommandCall call) {
    CO_TRY_ASSIGN(auto db, call.state<Database>("db"));
    // The emitter is looked up before the write, so a call that cannot get it fails with nothing
    // stored.
    CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
    CO_TRY_ASSIGN(auto column, call.arg<std::string>("column"));
    CO_TRY_ASSIGN(auto direction, call.arg<std::string>("direction"));
    SortPreference sort{column, direction};
    // This has to come before the write: a refused pair leaves both rows as they were and sends no
    // event.
    CO_TRY_VOID(check_sort(sort));
    // Only the current keys are written. get_default_sort prefers them, so rows under the former
    // keys stop counting without being deleted.
    const std::array<persistence::settings::KeyValue, 2> writes{
        {{"default_sort_column", sort.column}, {"default_sort_direction", sort.direction}}};
    CO_TRY_VOID(persistence::settings::write_keys(*db, writes));
    broadcast(*app, "default-sort-changed", OrderedJson(sort));
    co_return nullptr;
}

void register_view_defaults(CommandRegistry& registry) {
    registry.add_catalogue("get_default_source_view", key_getter("default_source_view", text_or("folder")));
    registry.add_catalogue("set_default_source_view",
                           key_setter(KeySetter<std::string>{
                               .arg = "view",
                               .key = "default_source_view",
                               .to_text = one_of({"flat", "folder", "column", "grid"},
                                                 "Invalid view mode. Must be 'flat', 'folder', 'column', or 'grid'"),
                               .event = "default-source-view-changed"}));
    // The sort has its own handlers because it spans two keys, while key_getter and key_setter
    // each handle one.
    registry.add_catalogue("get_default_sort", get_default_sort);
    registry.add_catalogue("set_default_sort", set_default_sort);
}

void register_pane_sizes(CommandRegistry& registry) {
    // No limits are given here, so a stored integer is answered as it stands; the 80 to 256 range
    // is applied only when the setter writes.
    registry.add_catalogue("get_grid_thumbnail_size", key_getter("grid_thumbnail_size", integer_or<std::int32_t>(128)));
    // With no `event` set, run_key_setter neither looks up the emitter nor broadcasts.
    registry.add_catalogue("set_grid_thumbnail_size",
                           key_setter(KeySetter<std::int32_t>{
                               .arg = "size", .key = "grid_thumbnail_size", .to_text = thumbnail_size_text}));
    // The getter and the setter below clamp to the same 200 to 10000; change both together, or a
    // width could be stored that is never read back.
    registry.add_catalogue("get_preview_pane_width",
                           key_getter("preview_pane_width", integer_or<std::uint32_t>(350, {{200, 10000}})));
    registry.add_catalogue("set_preview_pane_width",
                           key_setter(KeySetter<std::uint32_t>{.arg = "width",
                                                               .key = "preview_pane_width",
                                                               .to_text = clamped_text<std::uint32_t>(200, 10000)}));
    registry.add_catalogue("get_preview_pane_visible", key_getter("preview_pane_visible", read_bool));
    // `payload` keeps its default, so listeners receive the bare boolean.
    registry.add_catalogue("set_preview_pane_visible",
                           key_setter(KeySetter<bool>{.arg = "visible",
                                                      .key = "preview_pane_visible",
                                                      .to_text = bool_to_text,
                                                      .event = "preview-pane-visible-changed"}));
    registry.add_catalogue("get_sidebar_width",
                           key_getter("sidebar_width", integer_or<std::int32_t>(256, {{200, 400}})));
    registry.add_catalogue("set_sidebar_width",
                           key_setter(KeySetter<std::int32_t>{.arg = "width",
                                                              .key = "sidebar_width",
                                                              .to_text = clamped_text<std::int32_t>(200, 400)}));
}

} // namespace

void register_layout_commands(CommandRegistry& registry) {
    register_view_defaults(registry);
    register_pane_sizes(registry);
}

} // namespace quillmoor::commands::settings
