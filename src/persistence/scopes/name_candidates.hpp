#pragma once

// Narrows a filtered read with the trigram index of file names: the name
// query's condition stays as it is and is tested on the candidates only.

#include "persistence/db/connection.hpp"
#include "persistence/scopes/filter.hpp"

namespace quillmoor::persistence::scopes {

// Above this many candidate rows reading them one by one costs more than
// the scan that tests every name, so the scan stays.
inline constexpr std::int64_t MAX_NAME_CANDIDATES = 50'000;

// Adds the candidate condition (the index's rows and every row it does not
// cover yet) as the last of `where`, with its one parameter last, when the
// build carried candidates and they are few; otherwise leaves `where` as
// built. Answers whether it narrowed.
DbResult<bool> narrow_by_name_index(Connection& conn, FilterConditions& where);

} // namespace quillmoor::persistence::scopes
