#pragma once

// The one translation of a filter record into SQL over `files f` joined with
// `sources s`. Pure: reads no database, keeps no state.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/scope.hpp"
#include "models/sort.hpp"
#include "persistence/db/sql_param.hpp"

namespace quillmoor::persistence::scopes {

// The base condition that keeps archive members out, in the form the
// partial indexes of top-level rows are recognised by.
inline constexpr const char* ARCHIVE_ROWS_ONLY = "f.archive_id IS NULL";

// Condition texts to join with " AND ", and the values of their "?" in order.
struct FilterConditions {
    std::vector<std::string> conditions;
    std::vector<SqlParam> params;
    // The name index's query for the rows the name query may select, when
    // the build asked for it; narrow_by_name_index decides on its use.
    std::optional<std::string> name_candidates{};
    // Whether a condition beyond the base ones and the sources leaves out
    // rows: without one most rows qualify, and an index order pays.
    bool selective = false;
    // Whether hidden files are left out (they sort first by name).
    bool hides_hidden = false;
    // Whether a condition names sources, and a date window: every index of
    // files but the few by one column leads with the source. Without a
    // source a read takes the rows whole or by id (name candidates, tags,
    // labels), whatever the statistics say.
    bool keyed = false;
    bool dated = false;
    // Whether the name candidates' condition was added (they are read by id).
    bool narrowed = false;
};

// A complete statement and the values of its "?" in order.
struct FilterStatement {
    std::string sql;
    std::vector<SqlParam> params;
};

// A boolean name query compiled to one condition over f.name and its LIKE texts.
struct NameCondition {
    std::string sql;
    std::vector<std::string> params;
    // The trigram index query whose rows include every match, when there is one.
    std::optional<std::string> candidates{};
};

// Compiles a name query: none when the text holds no query, otherwise the
// condition, or the parse error's display text.
using NameQueryResult = std::expected<std::optional<NameCondition>, std::string>;
using NameQueryCompiler = NameQueryResult (*)(std::string_view text);

// The boolean name-query language behind "searchText" (see scopes_name_query.cpp).
NameQueryResult compile_boolean_name_query(std::string_view text);

// Whether a build carries the name index's candidates along (see
// narrow_by_name_index) or leaves the name query to its condition alone.
enum class NamePlan { Scan, IndexCandidates };

// What a build depends on besides the record, so tests can fix both.
struct BuildContext {
    std::int64_t now_unix = 0; // relative date presets count back from here
    NameQueryCompiler compile_name_query = compile_boolean_name_query;
    NamePlan name_plan = NamePlan::Scan;
};

// The wall clock, the real name-query language and its index candidates.
BuildContext current_build_context();

// Conditions and parameters for `filters`; fails only on a name query that
// does not parse, with "INVALID_QUERY:" and the parse error's text.
std::expected<FilterConditions, std::string>
build_where_conditions(const models::scope::FilterCriteria& filters, bool show_hidden,
                       const BuildContext& context = current_build_context());

// The filtered listing: rows of the twelve IndexedFile columns in row-form
// order, sorted, then paged when a limit (and an offset) is given.
std::expected<FilterStatement, std::string>
build_filter_query(const models::scope::FilterCriteria& filters, std::optional<std::uint64_t> limit,
                   std::optional<std::uint64_t> offset, models::SortColumn sort_by, models::SortDirection sort_dir,
                   bool show_hidden, const BuildContext& context = current_build_context());

// "SELECT COUNT(*) …" over the filtered files: one row, one integer.
std::expected<FilterStatement, std::string> build_count_query(const models::scope::FilterCriteria& filters,
                                                              bool show_hidden,
                                                              const BuildContext& context = current_build_context());

// "SELECT f.source_id, COUNT(*) … GROUP BY f.source_id": one row per source with matches.
std::expected<FilterStatement, std::string>
build_count_by_source_query(const models::scope::FilterCriteria& filters, bool show_hidden,
                            const BuildContext& context = current_build_context());

// The three statement forms over conditions already built.
FilterStatement filter_query_for(const FilterConditions& where, std::optional<std::uint64_t> limit,
                                 std::optional<std::uint64_t> offset, models::SortColumn sort_by,
                                 models::SortDirection sort_dir);
FilterStatement count_query_for(const FilterConditions& where);
// The listing by name, as filter_query_for gives it, read as one walk of
// the source-and-name index per source merged in name order (one arm per
// id in `source_ids`, which must hold every source), so that a page needs
// no sort of the whole catalogue.
// With `NameIndex::ShownRows` (for conditions that hide hidden files, on a
// catalogue with the index of shown names) each walk reads that index, which
// holds no hidden row, instead of testing every row of the source's.
enum class NameIndex { AllRows, ShownRows };
FilterStatement filter_query_merged_by_source(const FilterConditions& where,
                                              const std::vector<std::int64_t>& source_ids,
                                              std::optional<std::uint64_t> limit, std::optional<std::uint64_t> offset,
                                              models::SortDirection sort_dir, NameIndex index = NameIndex::AllRows);

FilterStatement count_by_source_query_for(const FilterConditions& where);

// A saved scope's filter and another filter together (AND): the scope's
// conditions, then the other's without the base conditions the scope's
// already hold; parameters in the same order. Fails with the first
// "INVALID_QUERY:…" of either filter.
std::expected<FilterConditions, std::string> combined_where(const models::scope::FilterCriteria& scope,
                                                            const models::scope::FilterCriteria& input,
                                                            bool show_hidden,
                                                            const BuildContext& context = current_build_context());

} // namespace quillmoor::persistence::scopes
