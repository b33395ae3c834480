#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence {

// The statement restores look files up with; prepare it once per restore.
inline constexpr const char* FIND_SOURCE_FILE_SQL = "SELECT id FROM files WHERE source_id = ?1 AND path = ?2";

// The row id of the source's file at `path` with a prepared FIND_SOURCE_FILE_SQL, or none when it is gone.
DbResult<std::optional<std::int64_t>> source_file_at(Statement& find_file, std::int64_t source_id,
                                                     std::string_view path);

} // namespace quillmoor::persistence
