#pragma once

// Whether a page by name of a selective filter reads sooner as walks of the
// source-and-name index, which test rows in name order and stop once the page
// is full, than as the read that tests every row (or every candidate of the
// name index) and sorts what matches. A broad word, one that has no trigram,
// is cheapest walked; a rare one is found sooner among its candidates.

#include <cstdint>
#include <optional>
#include <vector>

#include "models/sort.hpp"
#include "persistence/db/connection.hpp"
#include "persistence/scopes/filter.hpp"

namespace quillmoor::persistence::scopes {

// The first rows of each source's walk (a share of the probe's rows each)
// and how many of them the filter keeps.
struct WalkSample {
    std::int64_t seen = 0;
    std::int64_t matched = 0;
    bool exhausted = false; // every walk ended inside the sample
};

inline constexpr std::int64_t WALK_PROBE_ROWS = 2048;

// Where the sample starts: at each walk's first row, or past the names that
// sort before "/" (the hidden files' dot names and the few before them).
enum class WalkStart { First, PastHiddenHead };

DbResult<WalkSample> sample_name_walk(Connection& conn, const FilterConditions& where,
                                      const std::vector<std::int64_t>& source_ids, models::SortDirection sort_dir,
                                      WalkStart start = WalkStart::First);

// An ascending walk that leaves hidden files out reads them all first: their
// rows count as walked, and the sample is taken past them.
// `page_end` is the limit plus the offset; `candidate_rows` what the name
// index leaves to test when it narrows (name_candidate_rows). The walks must
// cover every source (`source_ids`).
DbResult<bool> name_walk_pays(Connection& conn, const FilterConditions& where,
                              const std::vector<std::int64_t>& source_ids, std::uint64_t page_end,
                              models::SortDirection sort_dir, std::optional<std::int64_t> candidate_rows);

} // namespace quillmoor::persistence::scopes
