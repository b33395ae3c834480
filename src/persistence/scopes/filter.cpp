#include "persistence/scopes/filter.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "persistence/files/paths.hpp"
#include "persistence/listings/order_by.hpp"
#include "persistence/marks/marks.hpp"
#include "support/utf8.hpp"

namespace quillmoor::persistence::scopes {

namespace {

using models::scope::FilterCriteria;
namespace color_label = models::color_label;
namespace tag = models::tag;

// The unary "+" keeps the planner from reading the sources first and each
// source's rows through one of the many source-led indexes: with the
// statistics a sampled ANALYZE writes it takes a source for a few hundred
// rows and walks all of them. The files are read by id (name candidates,
// tags, labels) or whole when no source is named or the candidates are
// few, and otherwise by the one index their conditions were written for.
std::string files_join_sources(const FilterConditions& where) {
    const char* access = " NOT INDEXED";
    if (where.keyed && !where.narrowed)
        access = where.dated ? " INDEXED BY idx_files_source_modified" : " INDEXED BY sqlite_autoindex_files_1";
    return fmt::format("FROM files f{} INNER JOIN sources s ON +f.source_id = s.id", access);
}

const char* const FILE_ROW_COLUMNS = "f.id, f.source_id, f.name, f.extension, f.path, f.size, f.modified_at, "
                                     "f.archive_id, f.archive_path, f.remote_id, f.mime_type, f.is_bundle";

std::string where_clause(const std::vector<std::string>& conditions) {
    return conditions.empty() ? std::string() : fmt::format("WHERE {}", fmt::join(conditions, " AND "));
}

// Built in place: moving a temporary SqlParam trips a false
// -Wmaybe-uninitialized in g++ 12.
void add_int(std::vector<SqlParam>& params, std::int64_t value) {
    params.emplace_back(std::in_place_type<std::int64_t>, value);
}
void add_text(std::vector<SqlParam>& params, std::string value) {
    params.emplace_back(std::in_place_type<std::string>, std::move(value));
}

std::string placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i ? ", ?" : "?";
    return out;
}

// Source and tag ids are unsigned on the wire; one past the rowid range can
// name no row, and as text it stays unequal to every id instead of wrapping
// negative.
void add_wire_id(std::vector<SqlParam>& params, std::uint64_t id) {
    if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        add_text(params, std::to_string(id));
    else
        add_int(params, static_cast<std::int64_t>(id));
}

// The hidden test is never an index's key: nine rows in ten pass it, yet
// without statistics the planner reads them all through idx_files_is_hidden.
void add_base(FilterConditions& out, bool show_hidden) {
    out.conditions.emplace_back("(s.sync_status IS NULL OR s.sync_status != 'disconnected')");
    out.conditions.emplace_back(ARCHIVE_ROWS_ONLY);
    if (!show_hidden) out.conditions.emplace_back("+f.is_hidden = 0");
    out.hides_hidden = !show_hidden;
}

// The statements that name no partial index test the archive column
// without the archive_id index, which would read nearly every row by it;
// the walks and folder listings keep the plain form their partial indexes
// need.
std::string unindexed_where(const std::vector<std::string>& conditions) {
    auto own = conditions;
    for (auto& condition : own)
        if (condition == ARCHIVE_ROWS_ONLY) condition = "+f.archive_id IS NULL";
    return where_clause(own);
}

void add_sources(FilterConditions& out, const FilterCriteria& f) {
    if (f.source_ids.empty()) return;
    out.conditions.push_back(fmt::format("f.source_id IN ({})", placeholders(f.source_ids.size())));
    for (auto id : f.source_ids) add_wire_id(out.params, id);
}

void add_types(FilterConditions& out, const FilterCriteria& f) {
    if (f.type_filters.empty()) return;
    out.conditions.push_back(fmt::format("LOWER(f.extension) IN ({})", placeholders(f.type_filters.size())));
    for (const auto& type : f.type_filters) add_text(out.params, support::utf8::to_lower_utf8(type));
}

// The window start is computed here and bound, rather than left to SQLite's
// date modifiers, so month steps clamp at month ends and "now" is injectable.
void add_dates(FilterConditions& out, const FilterCriteria& f, std::int64_t now_unix) {
    if (!f.date_range) return;
    const auto& range = *f.date_range;
    if (auto start = models::scope::window_start(range.preset, now_unix)) {
        out.conditions.emplace_back("f.modified_at >= ?");
        add_int(out.params, *start);
    } else if (range.start_date && range.end_date) {
        out.conditions.emplace_back("f.modified_at BETWEEN ? AND ?");
        add_int(out.params, *range.start_date);
        add_int(out.params, *range.end_date);
    }
}

std::expected<void, std::string> add_name_query(FilterConditions& out, const FilterCriteria& f,
                                                const BuildContext& context) {
    if (!f.search_text) return {};
    auto compiled = context.compile_name_query(*f.search_text);
    if (!compiled) return std::unexpected("INVALID_QUERY:" + compiled.error());
    if (!*compiled) return {};
    if (context.name_plan == NamePlan::IndexCandidates) out.name_candidates = std::move((*compiled)->candidates);
    out.conditions.push_back(std::move((*compiled)->sql));
    for (auto& text : (*compiled)->params) add_text(out.params, std::move(text));
    return {};
}

void add_tags(FilterConditions& out, const FilterCriteria& f) {
    if (!f.tag_filter || f.tag_filter->tag_ids.empty()) return;
    const auto& ids = f.tag_filter->tag_ids;
    if (f.tag_filter->mode == tag::TagFilterMode::Or) {
        out.conditions.push_back(marks::carries_any_condition(marks::TAGS, placeholders(ids.size())));
    } else {
        auto distinct = std::set<std::uint64_t>(ids.begin(), ids.end()).size();
        out.conditions.push_back(fmt::format("f.id IN (SELECT file_id FROM file_tags INDEXED BY idx_file_tags_tag_id "
                                             "WHERE tag_id IN ({}) "
                                             "GROUP BY file_id HAVING COUNT(DISTINCT tag_id) = {})",
                                             placeholders(ids.size()), distinct));
    }
    for (auto id : ids) add_wire_id(out.params, id);
}

void add_color_labels(FilterConditions& out, const FilterCriteria& f) {
    if (!f.color_label_filter) return;
    const auto& filter = *f.color_label_filter;
    switch (filter.kind) {
    case color_label::ColorLabelFilterKind::Any:
        out.conditions.emplace_back("f.id IN (SELECT file_id FROM file_color_labels)");
        break;
    case color_label::ColorLabelFilterKind::None:
        out.conditions.emplace_back("f.id NOT IN (SELECT file_id FROM file_color_labels)");
        break;
    case color_label::ColorLabelFilterKind::Specific:
        if (filter.label_ids.empty()) break;
        out.conditions.push_back(
            marks::carries_any_condition(marks::COLOR_LABELS, placeholders(filter.label_ids.size())));
        for (auto id : filter.label_ids) add_int(out.params, id);
        break;
    }
}

// Paths below a folder are exactly those in [folder + "/", folder + "0"):
// '0' is the byte after '/'. A byte-wise range instead of LIKE keeps "Docs"
// and "docs" apart and gives '%', '_' and '\' in names no special meaning.
void add_path_prefixes(FilterConditions& out, const FilterCriteria& f) {
    if (f.path_prefixes.empty()) return;
    std::string alternatives;
    for (const auto& prefix : f.path_prefixes) {
        // A prefix names a folder: trailing slashes add nothing, "/" is the root.
        auto tree = files::folder_subtree_of(prefix);
        if (!alternatives.empty()) alternatives += " OR ";
        // One range of the path index, [folder, folder + "0"), then the test.
        alternatives += "(f.path >= ? COLLATE BINARY AND f.path < ? COLLATE BINARY AND (f.path = ? COLLATE BINARY OR "
                        "f.path >= ? COLLATE BINARY))";
        add_text(out.params, tree.path);
        add_text(out.params, std::move(tree.below_until));
        add_text(out.params, std::move(tree.path));
        add_text(out.params, std::move(tree.below_from));
    }
    out.conditions.push_back("(" + alternatives + ")");
}

// SQLite takes no OFFSET without LIMIT (-1 there means none), and a limit past
// the signed range is no limit at all rather than a datatype error.
std::string paging(std::optional<std::uint64_t> limit, std::optional<std::uint64_t> offset) {
    constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::string out;
    if (limit)
        out = fmt::format(" LIMIT {}", std::min(*limit, MAX));
    else if (offset)
        out = " LIMIT -1";
    if (offset) out += fmt::format(" OFFSET {}", std::min(*offset, MAX));
    return out;
}

} // namespace

BuildContext current_build_context() {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return BuildContext{now.time_since_epoch().count(), compile_boolean_name_query, NamePlan::IndexCandidates};
}

std::expected<FilterConditions, std::string> build_where_conditions(const FilterCriteria& filters, bool show_hidden,
                                                                    const BuildContext& context) {
    FilterConditions out;
    add_base(out, show_hidden);
    add_sources(out, filters);
    std::size_t unselective = out.conditions.size();
    add_types(out, filters);
    add_dates(out, filters, context.now_unix);
    if (auto ok = add_name_query(out, filters, context); !ok) return std::unexpected(std::move(ok).error());
    add_tags(out, filters);
    add_color_labels(out, filters);
    add_path_prefixes(out, filters);
    out.selective = out.conditions.size() > unselective;
    out.keyed = !filters.source_ids.empty();
    out.dated = std::any_of(out.conditions.begin(), out.conditions.end(),
                            [](const std::string& c) { return c.starts_with("f.modified_at "); });
    return out;
}

FilterStatement filter_query_for(const FilterConditions& where, std::optional<std::uint64_t> limit,
                                 std::optional<std::uint64_t> offset, models::SortColumn sort_by,
                                 models::SortDirection sort_dir) {
    auto sql = fmt::format("SELECT {} {} {} ORDER BY {}{}", FILE_ROW_COLUMNS, files_join_sources(where),
                           unindexed_where(where.conditions), listings::to_order_by(sort_by, sort_dir, "f"),
                           paging(limit, offset));
    return FilterStatement{std::move(sql), where.params};
}

// SQLite merges the arms of a compound ORDER BY, each arm delivering its
// rows in the order the source-and-name index keeps them; the LIMIT stops
// the merge early. Every arm binds its own copy of the filter's values.
FilterStatement filter_query_merged_by_source(const FilterConditions& where,
                                              const std::vector<std::int64_t>& source_ids,
                                              std::optional<std::uint64_t> limit, std::optional<std::uint64_t> offset,
                                              models::SortDirection sort_dir, NameIndex index) {
    FilterStatement out;
    auto arm_conditions = where.conditions;
    arm_conditions.insert(arm_conditions.begin(), "f.source_id = ?");
    // The index of shown names is one the statement must be seen to fit:
    // its condition in the plain form.
    if (index == NameIndex::ShownRows) arm_conditions.emplace_back("f.is_hidden = 0");
    // Named, so that no other index of the arm's conditions (a path range,
    // a rowid list) takes the place of the walk the read chose.
    auto arm = fmt::format("SELECT {} FROM files f INDEXED BY {} INNER JOIN sources s ON f.source_id = s.id {}",
                           FILE_ROW_COLUMNS,
                           index == NameIndex::ShownRows ? "idx_files_source_shown_name" : "idx_files_source_top_name",
                           where_clause(arm_conditions));
    for (auto id : source_ids) {
        if (!out.sql.empty()) out.sql += " UNION ALL ";
        out.sql += arm;
        add_int(out.params, id);
        out.params.insert(out.params.end(), where.params.begin(), where.params.end());
    }
    // The name is the third column.
    out.sql += fmt::format(" ORDER BY 3 COLLATE NOCASE {}{}", sort_dir == models::SortDirection::Asc ? "ASC" : "DESC",
                           paging(limit, offset));
    return out;
}

FilterStatement count_query_for(const FilterConditions& where) {
    return FilterStatement{
        fmt::format("SELECT COUNT(*) {} {}", files_join_sources(where), unindexed_where(where.conditions)),
        where.params};
}

FilterStatement count_by_source_query_for(const FilterConditions& where) {
    return FilterStatement{fmt::format("SELECT f.source_id, COUNT(*) {} {} GROUP BY f.source_id",
                                       files_join_sources(where), unindexed_where(where.conditions)),
                           where.params};
}

std::expected<FilterConditions, std::string> combined_where(const FilterCriteria& scope, const FilterCriteria& input,
                                                            bool show_hidden, const BuildContext& context) {
    auto outer = build_where_conditions(scope, show_hidden, context);
    if (!outer) return std::unexpected(std::move(outer).error());
    auto inner = build_where_conditions(input, show_hidden, context);
    if (!inner) return std::unexpected(std::move(inner).error());
    // The base conditions come first in every list and the scope's already hold them.
    std::size_t base = show_hidden ? 2 : 3;
    auto skip = static_cast<std::ptrdiff_t>(std::min(base, inner->conditions.size()));
    outer->conditions.insert(outer->conditions.end(), inner->conditions.begin() + skip, inner->conditions.end());
    outer->params.insert(outer->params.end(), inner->params.begin(), inner->params.end());
    outer->selective = outer->selective || inner->selective;
    outer->keyed = outer->keyed || inner->keyed;
    outer->dated = outer->dated || inner->dated;
    // Rows of both filters are rows of both candidate sets.
    if (outer->name_candidates && inner->name_candidates)
        outer->name_candidates = *outer->name_candidates + " AND " + *inner->name_candidates;
    else if (inner->name_candidates)
        outer->name_candidates = std::move(inner->name_candidates);
    return outer;
}

std::expected<FilterStatement, std::string>
build_filter_query(const FilterCriteria& filters, std::optional<std::uint64_t> limit,
                   std::optional<std::uint64_t> offset, models::SortColumn sort_by, models::SortDirection sort_dir,
                   bool show_hidden, const BuildContext& context) {
    auto built = build_where_conditions(filters, show_hidden, context);
    if (!built) return std::unexpected(std::move(built).error());
    return filter_query_for(*built, limit, offset, sort_by, sort_dir);
}

std::expected<FilterStatement, std::string> build_count_query(const FilterCriteria& filters, bool show_hidden,
                                                              const BuildContext& context) {
    auto built = build_where_conditions(filters, show_hidden, context);
    if (!built) return std::unexpected(std::move(built).error());
    return count_query_for(*built);
}

std::expected<FilterStatement, std::string> build_count_by_source_query(const FilterCriteria& filters, bool show_hidden,
                                                                        const BuildContext& context) {
    auto built = build_where_conditions(filters, show_hidden, context);
    if (!built) return std::unexpected(std::move(built).error());
    return count_by_source_query_for(*built);
}

} // namespace quillmoor::persistence::scopes
