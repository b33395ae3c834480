/*
 * Joins two filters into one condition list and writes the SELECT statements that run over it. The
 * combined list and its parameters go to any of the three statement builders, which share one FROM
 * clause and one WHERE text, so the rows and the counts cover the same files. Values stay as
 * placeholders, with their parameters carried beside the text.
 */
#include "persistence/scoped_filter.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "persistence/file_row.hpp"

namespace quillmoor::persistence::scopes {

namespace {

// Each file matches at most one source, as s.id is the primary key, so the join never counts a
// file twice.
constexpr const char* FROM_FILES = "FROM files f INNER JOIN sources s ON f.source_id = s.id";

// Conditions are joined bare, so one that holds an OR must bring its own parentheses.
std::string where_text(const FilterConditions& where) {
    return where.conditions.empty() ? std::string() : fmt::format("WHERE {}", fmt::join(where.conditions, " AND "));
}

// A page size or start past the signed range reads as the largest one.
std::uint64_t clamp_signed(std::uint64_t value) {
    return std::min(value, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

} // namespace

std::expected<FilterConditions, std::string> combined_where(const models::scope::FilterCriteria& scope,
                                                            const models::scope::FilterCriteria& input,
                                                            bool show_hidden, const BuildContext& context) {
    auto outer = build_where_conditions(scope, show_hidden, context);
    if (!outer) return std::unexpected(outer.error());
    auto inner = build_where_conditions(input, show_hidden, context);
    if (!inner) return std::unexpected(inner.error());
    // These counts must match the number of conditions build_where_conditions puts first for each
    // setting.
    std::size_t base = show_hidden ? 2 : 3;
    // With hidden files off and five inner conditions, the last two are added; the minimum keeps
    // the iterator in range for shorter lists.
    auto skip = std::min(base, inner->conditions.size());
    outer->conditions.insert(outer->conditions.end(), inner->conditions.begin() + static_cast<std::ptrdiff_t>(skip),
                             inner->conditions.end());
    // All inner parameters are kept, so the skipped conditions must hold no placeholder, or later
    // values would bind to the wrong ones.
    outer->params.insert(outer->params.end(), inner->params.begin(), inner->params.end());
    return outer;
}

FilterStatement filter_query_for(const FilterConditions& where, std::uint64_t limit, std::uint64_t offset,
                                 models::SortColumn sort_by, models::SortDirection sort_dir) {
    return FilterStatement{fmt::format("SELECT {} {} {} ORDER BY {} LIMIT {} OFFSET {}", files::INDEXED_FILE_COLUMNS,
                                       FROM_FILES, where_text(where), models::to_order_by(sort_by, sort_dir, "f"),
                                       clamp_signed(limit), clamp_signed(offset)),
                           where.params};
}

FilterStatement count_query_for(const FilterConditions& where) {
    return FilterStatement{fmt::format("SELECT COUNT(*) {} {}", FROM_FILES, where_text(where)), where.params};
}

FilterStatement count_by_source_query_for(const FilterConditions& where) {
    // A source without a matching file gets no row here, not a zero.
    return FilterStatement{fmt::format("SELECT f.source_id, COUNT(*) {} {} GROUP BY f.source_id", FROM_FILES,
                                       where_text(where)),
                           where.params};
}

} // namespace quillmoor::persistence::scopes
