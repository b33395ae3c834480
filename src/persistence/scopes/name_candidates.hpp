#pragma once

// Narrows a filtered read with the trigram index of file names: the name
// query's condition stays as it is and is tested on the candidates only.

#include <optional>

#include "persistence/db/connection.hpp"
#include "persistence/scopes/filter.hpp"

namespace quillmoor::persistence::scopes {

// Above this many candidate rows reading them one by one costs more than
// the scan that tests every name, so the scan stays.
inline constexpr std::int64_t MAX_NAME_CANDIDATES = 50'000;

// How many rows the narrowed read would test (the index's candidates and
// every row it does not cover yet), when the build carried candidates and
// they are few; none when the read should not be narrowed.
DbResult<std::optional<std::int64_t>> name_candidate_rows(Connection& conn, const FilterConditions& where);

// Adds the candidate condition as the last of `where`, with its one
// parameter last. Only for conditions whose build carried candidates.
void add_name_candidate_condition(FilterConditions& where);

// Both: narrows `where` when name_candidate_rows answers some rows.
// Answers whether it narrowed.
DbResult<bool> narrow_by_name_index(Connection& conn, FilterConditions& where);

} // namespace quillmoor::persistence::scopes
