/*
 * Walks stored paths of one source and hands them to a callback row by row, without collecting
 * them first. A database error ends the walk, but rows visited before it have already been handed
 * out.
 */
#include "persistence/files/indexed_entries.hpp"

#include "persistence/db/connection.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

DbResult<void> for_each_indexed_remote_file(Connection& conn, std::int64_t source_id,
                                            const std::function<void(std::string_view, std::string_view)>& visit) {
    auto stmt = TRY(conn.prepare("SELECT path, remote_id FROM files WHERE source_id = ?1 AND remote_id IS NOT NULL"));
    TRY(stmt.bind_all(source_id));
    while (TRY(stmt.step())) {
        auto path = TRY(stmt.get<std::string>(0));
        auto remote_id = TRY(stmt.get<std::string>(1));
        // Both arguments are views of strings that live for this one pass, so a visitor has to
        // copy what it wants to keep.
        visit(path, remote_id);
    }
    return {};
}

DbResult<void> for_each_folder_path(Connection& conn, std::int64_t source_id,
                                    const std::function<void(std::string_view)>& visit) {
    auto stmt = TRY(conn.prepare("SELECT path FROM folders WHERE source_id = ?1"));
    TRY(stmt.bind_all(source_id));
    while (TRY(stmt.step())) visit(TRY(stmt.get<std::string>(0)));
    return {};
}

} // namespace quillmoor::persistence::files
