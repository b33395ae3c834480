/*
 * Decides whether a filtered read is worth narrowing through the trigram index, then appends the
 * narrowing condition to the caller's FilterConditions. The row estimate and the added condition
 * cover the same two groups: index matches and rows past the covered id. A read left unnarrowed
 * keeps its conditions untouched.
 */
#include "persistence/scopes/name_candidates.hpp"

#include "persistence/schema/name_trigrams.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::scopes {

namespace {

// The second arm keeps rows the index has not reached; without it, their matches would vanish from
// the result.
constexpr const char* CANDIDATE_CONDITION =
    "(f.id IN (SELECT rowid FROM files_name_trigrams WHERE files_name_trigrams MATCH ?) "
    "OR f.id > (SELECT covered_to FROM files_name_trigram_coverage))";

// Counting stops one past the limit: a broad query costs no more than that.
constexpr const char* CANDIDATES_UP_TO =
    "SELECT COUNT(*) FROM (SELECT rowid FROM files_name_trigrams WHERE files_name_trigrams MATCH ?1 LIMIT ?2)";

} // namespace

DbResult<std::optional<std::int64_t>> name_candidate_rows(Connection& conn, const FilterConditions& where) {
    if (!where.name_candidates || !TRY(name_trigrams::index_present(conn))) return std::nullopt;
    auto uncovered = TRY(name_trigrams::uncovered_rows(conn));
    if (uncovered >= MAX_NAME_CANDIDATES) return std::nullopt;
    // With 10'000 uncovered rows the count stops at 40'001, and 50'001 in total is refused.
    auto found = TRY(
        conn.query_value<std::int64_t>(CANDIDATES_UP_TO, *where.name_candidates, MAX_NAME_CANDIDATES - uncovered + 1));
    if (found + uncovered > MAX_NAME_CANDIDATES) return std::nullopt;
    return found + uncovered;
}

// Its plain `?` binds by position, so condition and value must both go last.
void add_name_candidate_condition(FilterConditions& where) {
    where.conditions.emplace_back(CANDIDATE_CONDITION);
    where.params.emplace_back(std::in_place_type<std::string>, *where.name_candidates);
    where.narrowed = true;
}

DbResult<bool> narrow_by_name_index(Connection& conn, FilterConditions& where) {
    if (!TRY(name_candidate_rows(conn, where))) return false;
    add_name_candidate_condition(where);
    return true;
}

} // namespace quillmoor::persistence::scopes
