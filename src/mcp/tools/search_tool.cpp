// "search": files mode over the catalogue's filter model, and content mode
// over the content indexes.

#include <limits>

#include <fmt/format.h>

#include "mcp/tools/catalogue_read.hpp"
#include "mcp/tools/content_search.hpp"
#include "mcp/tools/enrich.hpp"
#include "mcp/tools/read_gate.hpp"
#include "mcp/tools/records_text.hpp"
#include "mcp/tools/tool_bodies.hpp"
#include "persistence/labels/color_labels.hpp"
#include "persistence/scopes/filter.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "persistence/scopes/store.hpp"
#include "persistence/tags/tags.hpp"

namespace quillmoor::mcp::tools {

namespace json = support::json;
namespace scopes = persistence::scopes;
using persistence::Connection;

namespace {

// Page, order and projection of one files-mode call.
struct FilesQuery {
    map::SearchResultKind result = map::SearchResultKind::Records;
    std::optional<std::uint64_t> scope_id;
    models::scope::FilterCriteria criteria;
    bool show_hidden = false;
    std::uint64_t limit = map::DEFAULT_LIMIT;
    std::uint64_t offset = 0;
    models::SortColumn sort_by = models::SortColumn::Name;
    models::SortDirection sort_dir = models::SortDirection::Asc;
};

FilesQuery files_query(const map::SearchInput& in) {
    FilesQuery q;
    q.result = in.result;
    q.scope_id = in.scope_id;
    q.criteria = in.filter.to_filter_criteria();
    q.show_hidden = in.filter.include_hidden == true;
    q.limit = std::min(in.limit.value_or(map::DEFAULT_LIMIT), map::MAX_LIMIT);
    q.offset = in.offset.value_or(0);
    q.sort_by = in.sort_by ? map::sort_column(*in.sort_by) : models::SortColumn::Name;
    q.sort_dir = map::sort_direction(in.sort_dir);
    return q;
}

// "INVALID_QUERY:" failures read as the assistant's invalid query.
ToolOutcome build_failure(const std::string& text) {
    constexpr std::string_view PREFIX = "INVALID_QUERY:";
    if (text.starts_with(PREFIX))
        return tool_error(fmt::format("Invalid search query: {}", text.substr(PREFIX.size())));
    return tool_error(text);
}

// The scope's conditions and the call's together, or the call's alone.
std::expected<scopes::FilterConditions, std::string> where_of(const FilesQuery& q,
                                                              const std::optional<models::scope::Scope>& scope) {
    if (scope) return scopes::combined_where(scope->filters, q.criteria, q.show_hidden);
    return scopes::build_where_conditions(q.criteria, q.show_hidden);
}

// The page through the records the library writes: for a text that is not
// valid UTF-8, whose failure only the library's writer reports as it does.
ToolOutcome read_records_through_values(Connection& c, const FilesQuery& q, const scopes::FilterConditions& where) {
    auto files = scopes::read_filtered_files(c, where, q.limit, q.offset, q.sort_by, q.sort_dir);
    if (!files) return database_error(files.error().display());
    auto records = enrich_files(c, std::move(*files));
    if (!records) return database_error(records.error());
    return records_result(*records);
}

// The page written into the answer's text as its rows are read, then the
// tags and labels of the whole page (two lookups): no records are made on
// the way, since this runs while the call holds its read-gate permit.
ToolOutcome read_records(Connection& c, const FilesQuery& q, const scopes::FilterConditions& where) {
    PageText page(static_cast<std::size_t>(q.limit));
    auto read = scopes::for_each_filtered_file(c, where, q.limit, q.offset, q.sort_by, q.sort_dir,
                                               [&](const persistence::files::IndexedFileView& file) {
                                                   page.add_file(file);
                                                   return persistence::DbResult<void>{};
                                               });
    if (!read) return database_error(read.error().display());
    auto tags = persistence::tags::get_file_tags(c, page.ids());
    if (!tags) return database_error(tags.error().display());
    auto labels = persistence::color_labels::get_file_color_labels(c, page.ids());
    if (!labels) return database_error(labels.error());
    if (auto text = page.finish(*tags, *labels)) return ToolOutcome{ToolOutcome::Kind::Success, std::move(*text), 0};
    return read_records_through_values(c, q, where);
}

ToolOutcome run_statement(Connection& c, const FilesQuery& q, const scopes::FilterConditions& where) {
    if (q.result == map::SearchResultKind::Count) {
        auto count = scopes::read_filtered_count(c, where);
        if (!count) return database_error(count.error().display());
        return json_result(json::OrderedJson{{"count", *count}});
    }
    if (q.result == map::SearchResultKind::CountBySource) {
        auto counts = scopes::read_filtered_counts_by_source(c, where);
        if (!counts) return database_error(counts.error().display());
        auto list = json::Json::array();
        for (auto [source_id, count] : *counts) list.push_back(json::Json{{"source_id", source_id}, {"count", count}});
        return json_result(json::Json{{"counts", std::move(list)}});
    }
    return read_records(c, q, where);
}

// The whole files-mode read, on one pooled connection.
ToolOutcome search_files(Connection& c, const FilesQuery& q) {
    std::optional<models::scope::Scope> scope;
    if (q.scope_id) {
        if (*q.scope_id <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            auto loaded = scopes::load_scope(c, static_cast<std::int64_t>(*q.scope_id));
            if (!loaded) return database_error(loaded.error().display());
            scope = std::move(*loaded);
        }
        if (!scope) return tool_error(fmt::format("Scope not found: id {}", *q.scope_id));
    }
    auto where = where_of(q, scope);
    if (!where) return build_failure(where.error());
    return run_statement(c, q, *where);
}

} // namespace

asio::awaitable<ToolOutcome> search(const ToolServices& services, map::SearchInput input) {
    if (auto valid = input.validate(); !valid) co_return tool_error(valid.error());
    if (input.mode == map::SearchMode::Content) {
        auto content = search_content(services, std::move(input));
        co_return co_await std::move(content);
    }
    // The permit is held from before the filter is converted until the
    // answer's text is written; the reply around it is made after.
    auto reading = read_catalogue_with_permit(
        services, db_gate(), [input = std::move(input)](Connection& c) -> std::expected<ToolOutcome, std::string> {
            return search_files(c, files_query(input));
        });
    auto outcome = co_await std::move(reading);
    if (!outcome) co_return database_error(outcome.error());
    co_return *outcome;
}

} // namespace quillmoor::mcp::tools
