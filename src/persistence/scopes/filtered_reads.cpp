#include "persistence/scopes/filtered_reads.hpp"

#include <limits>

#include "persistence/db/read_steps.hpp"
#include "persistence/files/row.hpp"
#include "persistence/schema/schema.hpp"
#include "persistence/scopes/name_candidates.hpp"
#include "persistence/scopes/name_walk.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::scopes {

namespace {

// Kept by the connection: the same filter and page come back call after
// call, and the statement's parsing and planning then cost nothing.
DbResult<CachedStatement> bound(Connection& conn, const FilterStatement& statement) {
    auto stmt = TRY(prepare_cached_read_step(conn, statement.sql));
    TRY(stmt->bind_values(statement.params));
    return stmt;
}

// Past this many sources one arm each costs more to plan than it saves.
constexpr std::size_t MAX_MERGED_SOURCES = 64;

// The sources to merge a listing by name over, or none when the index walks
// cannot serve: another order, no source-and-name index yet, or many sources.
DbResult<std::optional<std::vector<std::int64_t>>> walkable_sources(Connection& conn, models::SortColumn sort_by) {
    if (sort_by != models::SortColumn::Name || !has_files_source_top_name_index(conn)) return std::nullopt;
    auto stmt = TRY(prepare_cached_read_step(conn, "SELECT id FROM sources ORDER BY id"));
    std::vector<std::int64_t> ids;
    while (TRY(stmt->step())) ids.push_back(TRY(stmt->get<std::int64_t>(0)));
    if (ids.empty() || ids.size() > MAX_MERGED_SOURCES) return std::nullopt;
    return ids;
}

} // namespace

DbResult<std::vector<models::indexed_file::IndexedFile>> read_filtered_files(Connection& conn,
                                                                             const FilterStatement& statement) {
    auto stmt = TRY(bound(conn, statement));
    return stmt->collect([](const Statement& row) { return files::indexed_file_from_row(row); });
}

DbResult<std::uint64_t> read_filtered_count(Connection& conn, const FilterStatement& statement) {
    auto stmt = TRY(bound(conn, statement));
    if (!TRY(stmt->step())) return std::unexpected(DbError::no_rows());
    return TRY(stmt->get<std::uint64_t>(0));
}

DbResult<std::map<std::int64_t, std::uint64_t>> read_filtered_counts_by_source(Connection& conn,
                                                                               const FilterStatement& statement) {
    auto stmt = TRY(bound(conn, statement));
    std::map<std::int64_t, std::uint64_t> counts;
    while (TRY(stmt->step())) {
        auto source_id = TRY(stmt->get<std::int64_t>(0));
        counts[source_id] = TRY(stmt->get<std::uint64_t>(1));
    }
    return counts;
}

namespace {

std::uint64_t page_end(std::uint64_t limit, std::optional<std::uint64_t> offset) {
    auto skipped = offset.value_or(0);
    return limit > std::numeric_limits<std::uint64_t>::max() - skipped ? std::numeric_limits<std::uint64_t>::max()
                                                                       : limit + skipped;
}

// The statement of a filtered page, narrowed and planned for this catalogue:
// walks of the source-and-name index when most rows qualify, or when the
// filter keeps few but the page fills soon in name order (a broad word).
DbResult<FilterStatement> page_statement(Connection& conn, FilterConditions& where, std::optional<std::uint64_t> limit,
                                         std::optional<std::uint64_t> offset, models::SortColumn sort_by,
                                         models::SortDirection sort_dir) {
    auto candidates = TRY(name_candidate_rows(conn, where));
    if (auto sources = TRY(walkable_sources(conn, sort_by))) {
        bool walk = !where.selective;
        if (!walk && limit)
            walk = TRY(name_walk_pays(conn, where, *sources, page_end(*limit, offset), sort_dir, candidates));
        if (walk) {
            auto index = where.hides_hidden && has_files_source_shown_name_index(conn) ? NameIndex::ShownRows
                                                                                       : NameIndex::AllRows;
            return filter_query_merged_by_source(where, *sources, limit, offset, sort_dir, index);
        }
    }
    if (candidates) add_name_candidate_condition(where);
    return filter_query_for(where, limit, offset, sort_by, sort_dir);
}

} // namespace

DbResult<std::vector<models::indexed_file::IndexedFile>>
read_filtered_files(Connection& conn, FilterConditions where, std::optional<std::uint64_t> limit,
                    std::optional<std::uint64_t> offset, models::SortColumn sort_by, models::SortDirection sort_dir) {
    return read_filtered_files(conn, TRY(page_statement(conn, where, limit, offset, sort_by, sort_dir)));
}

DbResult<void> for_each_filtered_file(Connection& conn, FilterConditions where, std::optional<std::uint64_t> limit,
                                      std::optional<std::uint64_t> offset, models::SortColumn sort_by,
                                      models::SortDirection sort_dir, const FileRowVisitor& on_row) {
    auto stmt = TRY(bound(conn, TRY(page_statement(conn, where, limit, offset, sort_by, sort_dir))));
    while (TRY(stmt->step())) TRY(on_row(TRY(files::indexed_file_view_from_row(*stmt))));
    return {};
}

DbResult<std::uint64_t> read_filtered_count(Connection& conn, FilterConditions where) {
    TRY(narrow_by_name_index(conn, where));
    return read_filtered_count(conn, count_query_for(where));
}

DbResult<std::map<std::int64_t, std::uint64_t>> read_filtered_counts_by_source(Connection& conn,
                                                                               FilterConditions where) {
    TRY(narrow_by_name_index(conn, where));
    return read_filtered_counts_by_source(conn, count_by_source_query_for(where));
}

} // namespace quillmoor::persistence::scopes
