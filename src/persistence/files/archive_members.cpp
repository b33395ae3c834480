#include "persistence/files/archive_members.hpp"

#include <fmt/format.h>

#include "persistence/files/row.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

DbResult<std::vector<models::indexed_file::IndexedFile>> read_archive_members(Connection& conn,
                                                                              std::int64_t archive_id) {
    auto stmt = TRY(conn.prepare(
        fmt::format("SELECT {} FROM files f WHERE f.archive_id = ?1 ORDER BY f.archive_path COLLATE BINARY, f.id",
                    INDEXED_FILE_COLUMNS)));
    TRY(stmt.bind_all(archive_id));
    std::vector<models::indexed_file::IndexedFile> members;
    while (TRY(stmt.step())) members.push_back(TRY(indexed_file_from_row(stmt)));
    return members;
}

} // namespace quillmoor::persistence::files
