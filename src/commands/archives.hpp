#pragma once

// The archive commands: browsing an archive's members (indexing them the
// first time) and unpacking a whole archive beside itself.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/remote_fetch.hpp"
#include "models/extract_archive_result.hpp"
#include "models/indexed_file.hpp"

namespace quillmoor {
class CommandRegistry;
}
namespace quillmoor::events {
class EventEmitter;
}
namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::commands::file {

// The event that names the local source a command changed on disk.
inline constexpr const char* LOCAL_FILES_CHANGED = "local-files-changed";

// The archive's member rows, ordered by their path inside it; a failed read
// is the database's text. Never indexes (the MCP browse tool reads this way).
std::expected<std::vector<models::indexed_file::IndexedFile>, std::string>
query_archive_contents(const persistence::store::Database& db, std::int64_t archive_id);

// "get_archive_contents": the member rows, indexing the archive first when
// the catalogue holds no complete listing of it, then announcing the
// source's new file count. An archive on a remote source is indexed from a
// downloaded copy, which is removed right after. Runs its catalogue work
// inline: await it on the blocking pool.
asio::awaitable<std::expected<std::vector<models::indexed_file::IndexedFile>, std::string>>
get_archive_contents(RemoteAccess access, std::shared_ptr<events::EventEmitter> app, std::int64_t archive_id);

// "extract_archive": unpacks a local archive into a new folder beside it,
// catalogues that folder and sends "local-files-changed".
std::expected<models::ExtractArchiveResult, std::string>
extract_archive(const persistence::store::Database& db, events::EventEmitter& app, std::int64_t archive_id);

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

// Adds "get_archive_contents" and "extract_archive".
void register_archive_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
