/*
 * Answers the commands for saved scopes and for file reads filtered across all sources. Each body
 * takes the shared "db", decodes its arguments, runs one database call and turns the result into
 * JSON or an error text. Creating and updating a scope pass through the same name and filter
 * checks, so both keep the same rules. The filtered reads share one path: filtered_args decodes,
 * built stops a refused statement, and filtered_read runs the query under the caller's cancel tag.
 */
#include "commands/scope.hpp"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "commands/file.hpp"
#include "models/ids.hpp"
#include "persistence/listings/folder_listing.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "persistence/scopes/store.hpp"
#include "support/log.hpp"

namespace quillmoor::commands::scope {

namespace {

namespace scopes = persistence::scopes;
using models::scope::FilterCriteria;
using models::scope::ViewMode;
using nlohmann::ordered_json;
using persistence::Connection;
using persistence::store::Database;

constexpr const char* EMPTY_FILTERS = "Empty filters: at least one filter must be set";
// Shared by update and delete, so an unknown id gives the same text from both.
constexpr const char* SCOPE_NOT_FOUND = "Scope not found";

// Whole seconds since the Unix epoch. floor rounds towards the past, so 12.9 seconds gives 12.
std::int64_t now_unix() {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return now.time_since_epoch().count();
}

// Filters are stored as JSON text. An empty set is refused before it is serialized, so neither
// create nor update can hand the store a scope that filters nothing.
std::expected<std::string, std::string> filters_text(const FilterCriteria& filters) {
    if (models::scope::is_empty(filters)) return std::unexpected(std::string(EMPTY_FILTERS));
    auto text = models::scope::to_json_text(filters);
    if (!text) return std::unexpected(fmt::format("Failed to serialize filters: {}", text.error()));
    return std::move(*text);
}

CommandOutput get_scopes(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto loaded = TRY_MSG(db->with_connection([](Connection& c) { return scopes::load_all_scopes(c); }));
    // Made as an array up front, so a catalogue with no scopes answers [] and not null.
    auto out = ordered_json::array();
    for (const auto& scope : loaded) out.push_back(models::scope::to_json(scope));
    return out;
}

CommandOutput create_scope(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto name = TRY(call.arg<std::string>("name"));
    auto filters = TRY(call.arg<FilterCriteria>("filters"));
    // An absent view becomes Flat here; scope_changes leaves an absent view unset instead.
    auto view = TRY(call.arg<std::optional<ViewMode>>("view")).value_or(ViewMode::Flat);
    // Braced initializers run left to right, so a bad name is reported before empty filters when
    // both are wrong. Either failure returns before a connection is taken.
    scopes::NewScope scope{TRY(checked_scope_name(name)), filters, TRY(filters_text(filters)), view, now_unix()};
    auto created = TRY_MSG(db->with_connection_mut([&](Connection& c) { return scopes::create_scope(c, scope); }));
    return models::scope::to_json(created);
}

// Gathers a partial update in which nullopt means "not given". For example, a call with only the
// name " Work " yields the name "Work" with filters and view unset.
std::expected<scopes::ScopeChanges, std::string> scope_changes(const CommandCall& call) {
    auto name = TRY(call.arg<std::optional<std::string>>("name"));
    auto filters = TRY(call.arg<std::optional<FilterCriteria>>("filters"));
    scopes::ScopeChanges changes{std::nullopt, std::nullopt, TRY(call.arg<std::optional<ViewMode>>("view"))};
    // A call that carries just the scope id ends here, before any write is tried.
    if (!name && !filters && !changes.view)
        return std::unexpected(std::string("At least one of name, filters, or view must be provided"));
    if (name) changes.name = TRY(checked_scope_name(*name));
    // Filters that are given but empty are an error, not a request to clear the stored ones.
    if (filters) changes.filters_json = TRY(filters_text(*filters));
    return changes;
}

CommandOutput update_scope(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto id = models::row_id_from_wire(TRY(call.arg<models::UnsignedWireId>("scopeId")));
    auto changes = TRY(scope_changes(call));
    auto updated = db->with_connection_mut([&](Connection& c) { return scopes::update_scope(c, id, changes); });
    // The no-rows error means that no scope has this id and gets the fixed text; other database
    // errors keep their own.
    if (!updated) return std::unexpected(updated.error().is_no_rows() ? SCOPE_NOT_FOUND : updated.error().display());
    return models::scope::to_json(*updated);
}

CommandOutput delete_scope(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto id = models::row_id_from_wire(TRY(call.arg<models::UnsignedWireId>("scopeId")));
    auto deleted = TRY_MSG(db->with_connection_mut([&](Connection& c) { return scopes::delete_scope(c, id); }));
    // Deleting an unknown id is no database error, it just removes 0 rows. The count is what tells
    // the two apart, so deleting the same scope twice fails the second time.
    if (deleted == 0) return std::unexpected(std::string(SCOPE_NOT_FOUND));
    return nullptr;
}

CommandOutput reorder_scopes(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto orders = TRY(call.arg<std::vector<ScopeOrder>>("orders"));
    std::vector<scopes::ScopeOrder> entries;
    // The decoded wire entries are copied into the store's own type of the same name, in the order
    // they were sent.
    for (const auto& o : orders) entries.push_back({o.scope_id, o.order});
    auto done = db->with_connection_mut([&](Connection& c) { return scopes::reorder_scopes(c, entries); });
    if (!done) return std::unexpected(fmt::format("Scope not found: {}", done.error().display()));
    return nullptr;
}

// ---- filtered reads across all sources ------------------------------------

struct FilteredArgs {
    FilterCriteria filters;
    bool show_hidden = false;
    // The group and generation that the read is registered under; the caller may leave out either.
    persistence::listings::CancelTag cancel;
};

// Decodes what the filtered commands have in common. With only "filters" given, hidden files are
// left out and the cancel tag is empty.
std::expected<FilteredArgs, std::string> filtered_args(const CommandCall& call) {
    return FilteredArgs{TRY(call.arg<FilterCriteria>("filters")),
                        TRY(call.arg<std::optional<bool>>("showHidden")).value_or(false),
                        {TRY(call.arg<std::optional<std::string>>("cancelGroup")),
                         TRY(call.arg<std::optional<std::uint64_t>>("cancelGen"))}};
}

// A statement the builder refused is logged under the command's name and
// answered with the builder's text; no connection is taken for it.
std::expected<scopes::FilterConditions, std::string> built(const CommandCall& call,
                                                           std::expected<scopes::FilterConditions, std::string> where) {
    if (!where)
        support::log::get("quillmoor_lib::commands::scope")
            ->error("{} query build failed: {}", call.command(), where.error());
    return where;
}

// The callback returns an expected for a Connection&, and its value type becomes this function's,
// so one wrapper serves lists, counts and maps. group_view() borrows from args, which must
// therefore live until the read returns.
template <class F> auto filtered_read(const Database& db, const FilteredArgs& args, F&& read)
    -> std::expected<typename std::invoke_result_t<F, Connection&>::value_type, std::string> {
    auto result = db.with_connection_cancellable(args.cancel.group_view(), args.cancel.generation, read);
    if (!result) return std::unexpected(file::read_err_to_string(result.error()));
    return std::move(*result);
}

CommandOutput get_filtered_files(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto args = TRY(filtered_args(call));
    auto limit = TRY(call.arg<std::uint64_t>("limit"));
    auto offset = TRY(call.arg<std::uint64_t>("offset"));
    // Sorting falls back to name, ascending; limit and offset above have no default and must be
    // sent.
    auto sort_by = TRY(call.arg<std::optional<models::SortColumn>>("sortBy")).value_or(models::SortColumn::Name);
    auto sort_dir = TRY(call.arg<std::optional<models::SortDirection>>("sortDir")).value_or(models::SortDirection::Asc);
    auto where = TRY(built(call, scopes::build_where_conditions(args.filters, args.show_hidden)));
    // The lambda borrows the conditions and sort values. That works because the read has finished
    // by the time filtered_read returns.
    auto files = TRY(filtered_read(*db, args, [&](Connection& c) {
        return scopes::read_filtered_files(c, where, limit, offset, sort_by, sort_dir);
    }));
    return ordered_json(files);
}

// Takes no limit or offset, so the count does not depend on the page being shown. Send the same
// filters and showHidden as for the listing, or the two will not match.
CommandOutput get_filtered_file_count(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto args = TRY(filtered_args(call));
    auto where = TRY(built(call, scopes::build_where_conditions(args.filters, args.show_hidden)));
    return TRY(filtered_read(*db, args, [&](Connection& c) { return scopes::read_filtered_count(c, where); }));
}

CommandOutput get_filtered_counts_by_source(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto args = TRY(filtered_args(call));
    auto where = TRY(built(call, scopes::build_where_conditions(args.filters, args.show_hidden)));
    // No TRY around the read: the whole result, failure included, goes to the helper that builds
    // the answer.
    return answer_keyed_by_id(
        filtered_read(*db, args, [&](Connection& c) { return scopes::read_filtered_counts_by_source(c, where); }));
}

// Every body here reads or writes the catalogue, so it runs on the blocking pool.
void add(CommandRegistry& registry, const char* name, CommandOutput (*body)(const CommandCall&)) {
    registry.add_catalogue(name, body);
}

} // namespace

// The object check comes first, then "scopeId", then "order", so an entry that lacks both fields
// is reported for "scopeId".
support::json::DecodeResult<ScopeOrder> ScopeOrder::decode(const support::json::Json& value) {
    TRY(support::json::expect_object(value, "ScopeOrder"));
    return ScopeOrder{TRY(support::json::field<std::int64_t>(value, "scopeId")),
                      TRY(support::json::field<std::int32_t>(value, "order"))};
}

} // namespace quillmoor::commands::scope

namespace quillmoor::commands {

// The bodies sit in an unnamed namespace, so they can be registered only from this source file.
void register_scope_commands(CommandRegistry& registry) {
    using namespace scope;
    add(registry, "get_scopes", get_scopes);
    add(registry, "create_scope", create_scope);
    add(registry, "update_scope", update_scope);
    add(registry, "delete_scope", delete_scope);
    add(registry, "reorder_scopes", reorder_scopes);
    add(registry, "get_filtered_files", get_filtered_files);
    add(registry, "get_filtered_file_count", get_filtered_file_count);
    add(registry, "get_filtered_counts_by_source", get_filtered_counts_by_source);
}

} // namespace quillmoor::commands
