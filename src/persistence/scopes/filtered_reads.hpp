#pragma once

// Runs the filtered listing and count statements that the filter builder
// makes, on a connection the caller provides (a cancellable read).

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "models/indexed_file.hpp"
#include "persistence/db/connection.hpp"
#include "persistence/files/row.hpp"
#include "persistence/scopes/filter.hpp"

namespace quillmoor::persistence::scopes {

// Rows of build_filter_query, in order; the first unreadable row fails all.
DbResult<std::vector<models::indexed_file::IndexedFile>> read_filtered_files(Connection& conn,
                                                                             const FilterStatement& statement);
// The one value of build_count_query.
DbResult<std::uint64_t> read_filtered_count(Connection& conn, const FilterStatement& statement);
// Source id to count, from build_count_by_source_query.
DbResult<std::map<std::int64_t, std::uint64_t>> read_filtered_counts_by_source(Connection& conn,
                                                                               const FilterStatement& statement);

// The same three reads over conditions not yet made a statement: narrowed by
// the name index first where that pays (see narrow_by_name_index), with the
// same rows as the plain statement.
DbResult<std::vector<models::indexed_file::IndexedFile>>
read_filtered_files(Connection& conn, FilterConditions where, std::optional<std::uint64_t> limit,
                    std::optional<std::uint64_t> offset, models::SortColumn sort_by, models::SortDirection sort_dir);
// The rows of that listing handed one by one to `on_row` as the statement
// steps, without records made of them; the first failure (of a row or of
// `on_row`) ends the read.
using FileRowVisitor = std::function<DbResult<void>(const files::IndexedFileView&)>;
DbResult<void> for_each_filtered_file(Connection& conn, FilterConditions where, std::optional<std::uint64_t> limit,
                                      std::optional<std::uint64_t> offset, models::SortColumn sort_by,
                                      models::SortDirection sort_dir, const FileRowVisitor& on_row);
DbResult<std::uint64_t> read_filtered_count(Connection& conn, FilterConditions where);
DbResult<std::map<std::int64_t, std::uint64_t>> read_filtered_counts_by_source(Connection& conn,
                                                                               FilterConditions where);

} // namespace quillmoor::persistence::scopes
