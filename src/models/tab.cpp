/*
 * Converts the saved tabs and the split-pane layout between JSON and plain structs. Each decoder
 * first requires an object, then reads its fields one at a time and returns the first error. The
 * encoders write the same keys in a fixed order. An optional tab field that is absent is omitted
 * on writing, and its missing key is accepted on reading.
 */
#include "models/tab.hpp"

#include <cmath>

#include "models/json_fields.hpp"
#include "support/error.hpp"

namespace quillmoor::models {

using support::json::DecodeResult;
using support::json::field;
using support::json::Json;
using support::json::OrderedJson;

DecodeResult<TabSnapshot> TabSnapshot::decode(const Json& v) {
    // Refuses an array or a plain string under the record's name before any key is looked up.
    TRY(support::json::expect_object(v, "TabSnapshot"));
    TabSnapshot tab;
    // The order of reads decides which error is seen: if both "id" and "position" are bad, "id" is
    // reported.
    tab.id = TRY(field<std::string>(v, "id"));
    tab.position = TRY(field<std::int32_t>(v, "position"));
    tab.location_type = TRY(field<std::string>(v, "location_type"));
    tab.location_id = TRY(field<std::int64_t>(v, "location_id"));
    tab.folder_path = TRY(field<std::optional<std::string>>(v, "folder_path"));
    tab.view_mode = TRY(field<std::string>(v, "view_mode"));
    tab.sort_column = TRY(field<std::string>(v, "sort_column"));
    tab.sort_direction = TRY(field<std::string>(v, "sort_direction"));
    // Kept as text and not parsed here, so a malformed filter record does not fail the tab.
    tab.filter_criteria = TRY(field<std::optional<std::string>>(v, "filter_criteria"));
    tab.navigation_path = TRY(field<std::optional<std::string>>(v, "navigation_path"));
    tab.is_active = TRY(field<bool>(v, "is_active"));
    tab.pane_id = TRY(field<std::optional<std::string>>(v, "pane_id"));
    tab.column_path = TRY(field<std::optional<std::string>>(v, "column_path"));
    tab.column_selections = TRY(field<std::optional<std::string>>(v, "column_selections"));
    // Being optional, an index of 0 stays distinct from no index at all.
    tab.column_focus_index = TRY(field<std::optional<std::int32_t>>(v, "column_focus_index"));
    return tab;
}

void to_json(OrderedJson& j, const TabSnapshot& tab) {
    j = OrderedJson::object();
    j["id"] = tab.id;
    j["position"] = tab.position;
    j["location_type"] = tab.location_type;
    j["location_id"] = tab.location_id;
    // Optional keys are put in at their own place in the sequence, so the keys around them keep
    // their order whether or not they are there.
    put_if_present(j, "folder_path", tab.folder_path);
    j["view_mode"] = tab.view_mode;
    j["sort_column"] = tab.sort_column;
    j["sort_direction"] = tab.sort_direction;
    put_if_present(j, "filter_criteria", tab.filter_criteria);
    put_if_present(j, "navigation_path", tab.navigation_path);
    j["is_active"] = tab.is_active;
    put_if_present(j, "pane_id", tab.pane_id);
    put_if_present(j, "column_path", tab.column_path);
    put_if_present(j, "column_selections", tab.column_selections);
    put_if_present(j, "column_focus_index", tab.column_focus_index);
}

DecodeResult<PaneStateSnapshot> PaneStateSnapshot::decode(const Json& v) {
    TRY(support::json::expect_object(v, "PaneStateSnapshot"));
    PaneStateSnapshot pane;
    // Unlike a tab's optional fields, none of these falls back to the struct's default when its
    // key is missing; the defaults serve only values built in code.
    pane.split_enabled = TRY(field<bool>(v, "split_enabled"));
    pane.active_pane = TRY(field<std::string>(v, "active_pane"));
    pane.divider_position = TRY(field<double>(v, "divider_position"));
    return pane;
}

void to_json(OrderedJson& j, const PaneStateSnapshot& pane) {
    j = OrderedJson::object();
    j["split_enabled"] = pane.split_enabled;
    j["active_pane"] = pane.active_pane;
    // JSON has no number for NaN or infinity. Wrapping the finite value in OrderedJson gives both
    // branches one type, into which nullptr converts as JSON null; 50.0 is written as a number.
    j["divider_position"] = std::isfinite(pane.divider_position) ? OrderedJson(pane.divider_position) : nullptr;
}

} // namespace quillmoor::models
