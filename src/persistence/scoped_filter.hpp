#pragma once

// A saved scope's filter and another filter applied together (AND), in the
// statement forms of the filter builder: records, count, count per source.

#include <cstdint>
#include <expected>
#include <string>

#include "persistence/scopes_filter.hpp"

namespace quillmoor::persistence::scopes {

// The scope's conditions, then the other filter's without its base
// conditions (which the scope's already hold); parameters in the same order.
// Fails with the first "INVALID_QUERY:…" of either filter.
std::expected<FilterConditions, std::string> combined_where(const models::scope::FilterCriteria& scope,
                                                            const models::scope::FilterCriteria& input,
                                                            bool show_hidden,
                                                            const BuildContext& context = current_build_context());

// The paged, sorted rows of the twelve file columns under `where`.
FilterStatement filter_query_for(const FilterConditions& where, std::uint64_t limit, std::uint64_t offset,
                                 models::SortColumn sort_by, models::SortDirection sort_dir);
FilterStatement count_query_for(const FilterConditions& where);
FilterStatement count_by_source_query_for(const FilterConditions& where);

} // namespace quillmoor::persistence::scopes
