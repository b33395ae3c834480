/*
 * Runs a caller's prepared lookup once per call, keeping a failed read (an error) apart from a
 * missing row (an empty optional).
 */
#include "persistence/files/source_file_lookup.hpp"

#include "support/error.hpp"

namespace quillmoor::persistence {

DbResult<std::optional<std::int64_t>> source_file_at(Statement& find_file, std::int64_t source_id,
                                                     std::string_view path) {
    // The statement is reused between calls, and SQLite refuses new bindings on a stepped
    // statement until it is reset.
    find_file.reset();
    TRY(find_file.bind_all(source_id, path));
    if (!TRY(find_file.step())) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(TRY(find_file.get<std::int64_t>(0)));
}

} // namespace quillmoor::persistence
