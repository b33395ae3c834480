#include "persistence/scopes/name_walk.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "persistence/db/read_steps.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::scopes {

namespace {

// Costs in rows of a plain scan: a walked row is an index step and a lookup
// of its table row, a candidate a posting of the name index and the same lookup.
constexpr double WALK_ROW_COST = 4;
constexpr double CANDIDATE_ROW_COST = 4;
constexpr std::int64_t MIN_PROBE_ROWS_PER_SOURCE = 128;

std::int64_t probe_rows_per_source(std::size_t sources) {
    return std::max(WALK_PROBE_ROWS / static_cast<std::int64_t>(std::max<std::size_t>(sources, 1)),
                    MIN_PROBE_ROWS_PER_SOURCE);
}

// Hidden files have names that begin with "." and so sort before every
// name from "/" on: an ascending walk that leaves them out reads them all
// before its first row. Names below "/" are that head of the walk.
constexpr const char* HEAD_END = "'/'";

// Whether the walks begin with a head of rows the filter leaves out.
bool walks_begin_hidden(const FilterConditions& where, models::SortDirection sort_dir) {
    return where.hides_hidden && sort_dir == models::SortDirection::Asc;
}

// One row per source: the rows its walk reads first (past the head when
// `past_head`) and how many the filter keeps. The filter's values come first
// in each arm, then the source and the arm's share of the probe.
std::string sample_sql(const FilterConditions& where, std::size_t sources, models::SortDirection sort_dir,
                       bool past_head) {
    auto kept = where.conditions.empty() ? std::string("1") : fmt::format("{}", fmt::join(where.conditions, " AND "));
    auto arm = fmt::format("SELECT COUNT(*), COALESCE(SUM(kept), 0) FROM (SELECT ({}) AS kept FROM "
                           "(SELECT * FROM files INDEXED BY idx_files_source_top_name "
                           "WHERE source_id = ? AND archive_id IS NULL{} ORDER BY name COLLATE NOCASE {} LIMIT ?) AS f "
                           "INNER JOIN sources s ON f.source_id = s.id)",
                           kept, past_head ? fmt::format(" AND name >= {} COLLATE NOCASE", HEAD_END) : "",
                           sort_dir == models::SortDirection::Asc ? "ASC" : "DESC");
    std::string sql;
    for (std::size_t i = 0; i < sources; ++i) sql += (i ? " UNION ALL " : "") + arm;
    return sql;
}

// The rows of the walks' heads, counted on the index alone up to `cap`
// (past it the walks cannot pay): a walk steps over each of them.
DbResult<std::int64_t> head_rows(Connection& conn, const std::vector<std::int64_t>& source_ids, std::int64_t cap) {
    auto stmt = TRY(prepare_cached_read_step(
        conn, fmt::format("SELECT COUNT(*) FROM (SELECT 1 FROM files INDEXED BY idx_files_source_top_name "
                          "WHERE source_id = ?1 AND archive_id IS NULL AND name < {} COLLATE NOCASE LIMIT ?2)",
                          HEAD_END)));
    std::int64_t total = 0;
    for (auto id : source_ids) {
        TRY(stmt->bind_all(id, cap - total + 1));
        if (TRY(stmt->step())) total += TRY(stmt->get<std::int64_t>(0));
        stmt->reset();
        if (total > cap) break;
    }
    return total;
}

// Rows in the catalogue, near enough: ids are handed out in order.
DbResult<std::int64_t> catalogue_rows(Connection& conn) {
    auto stmt = TRY(prepare_cached_read_step(conn, "SELECT COALESCE(MAX(id), 0) FROM files"));
    if (!TRY(stmt->step())) return 0;
    return TRY(stmt->get<std::int64_t>(0));
}

} // namespace

DbResult<WalkSample> sample_name_walk(Connection& conn, const FilterConditions& where,
                                      const std::vector<std::int64_t>& source_ids, models::SortDirection sort_dir,
                                      WalkStart start) {
    auto per_source = probe_rows_per_source(source_ids.size());
    std::vector<SqlParam> params;
    for (auto id : source_ids) {
        params.insert(params.end(), where.params.begin(), where.params.end());
        params.emplace_back(std::in_place_type<std::int64_t>, id);
        params.emplace_back(std::in_place_type<std::int64_t>, per_source);
    }
    auto stmt = TRY(prepare_cached_read_step(
        conn, sample_sql(where, source_ids.size(), sort_dir, start == WalkStart::PastHiddenHead)));
    TRY(stmt->bind_values(params));
    WalkSample out{.exhausted = true};
    while (TRY(stmt->step())) {
        auto seen = TRY(stmt->get<std::int64_t>(0));
        out.seen += seen;
        out.matched += TRY(stmt->get<std::int64_t>(1));
        out.exhausted = out.exhausted && seen < per_source;
    }
    return out;
}

DbResult<bool> name_walk_pays(Connection& conn, const FilterConditions& where,
                              const std::vector<std::int64_t>& source_ids, std::uint64_t page_end,
                              models::SortDirection sort_dir, std::optional<std::int64_t> candidate_rows) {
    auto rows = static_cast<double>(TRY(catalogue_rows(conn)));
    double need = static_cast<double>(std::max<std::uint64_t>(page_end, 1));
    double other = candidate_rows ? static_cast<double>(*candidate_rows) * CANDIDATE_ROW_COST : rows;
    // A walk reads at least the page; with candidates, the names matching are
    // at most their share of the catalogue, and it reads at least need / share.
    double fewest_walked = need;
    if (candidate_rows && *candidate_rows > 0)
        fewest_walked = std::max(need, need * rows / static_cast<double>(*candidate_rows));
    if (fewest_walked * WALK_ROW_COST >= other) return false;
    // Hidden rows first: the sample looks past them, where the page's rows are.
    bool past_head = walks_begin_hidden(where, sort_dir);
    auto sample = TRY(
        sample_name_walk(conn, where, source_ids, sort_dir, past_head ? WalkStart::PastHiddenHead : WalkStart::First));
    // The page fills as densely as the first rows of the walks did.
    double walked = std::numeric_limits<double>::infinity();
    if (sample.matched > 0) walked = need * static_cast<double>(sample.seen) / static_cast<double>(sample.matched);
    if (sample.exhausted) walked = std::min(walked, static_cast<double>(sample.seen));
    double cost = walked * WALK_ROW_COST;
    if (cost >= other) return false;
    // Without candidates the other read tests every row, and the walks step
    // over each head row at most once more: they still pay.
    if (!past_head || !candidate_rows) return true;
    // A head row costs an index step and the name test on the index, and
    // the table row only when its name matches, about as often as past the head.
    double budget = other - cost;
    auto head = static_cast<double>(TRY(head_rows(conn, source_ids, static_cast<std::int64_t>(budget))));
    double density = sample.seen > 0 ? static_cast<double>(sample.matched) / static_cast<double>(sample.seen) : 1;
    return head * (1 + (WALK_ROW_COST - 1) * density) < budget;
}

} // namespace quillmoor::persistence::scopes
