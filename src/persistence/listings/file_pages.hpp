#pragma once

// A source's files as one flat, paged list, their number, and the distinct
// extensions of the whole catalogue.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/ids.hpp"
#include "models/indexed_file.hpp"
#include "models/sort.hpp"
#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::listings {

struct FilePageRequest {
    models::SourceId source_id = 0;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
    models::SortColumn sort_by = models::SortColumn::Name;
    models::SortDirection sort_dir = models::SortDirection::Asc;
    bool show_hidden = false;
};

// The page statement: ?1 source id, ?2 show hidden (1/0), ?3 limit, ?4 offset.
std::string file_page_sql(models::SortColumn sort_by, models::SortDirection sort_dir);

// One page of the source's files outside archives, bundles included; hidden
// ones only when shown. No sources join: a disconnected source lists too.
DbResult<std::vector<models::indexed_file::IndexedFile>> read_file_page(Connection& conn,
                                                                        const FilePageRequest& request);

// The count statement: ?1 source id, and ?2 show hidden (1/0) when not
// `indexed` (the name index it needs not built yet).
std::string_view file_count_sql(bool show_hidden, bool indexed);

// How many rows read_file_page pages through with the same show_hidden.
DbResult<std::uint64_t> read_file_count(Connection& conn, models::SourceId source_id, bool show_hidden);

// How many rows of the source are members of archives someone looked into,
// hidden ones included: what its own count holds beyond its files.
DbResult<std::uint64_t> read_archive_member_count(Connection& conn, models::SourceId source_id);

// Every distinct non-empty extension outside archives, in byte order;
// values that are not text are skipped.
DbResult<std::vector<std::string>> read_distinct_extensions(Connection& conn);

} // namespace quillmoor::persistence::listings
