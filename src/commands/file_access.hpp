#pragma once

// Opening, sharing and revealing catalogued files: members of archives are
// extracted first, files of remote sources downloaded first.

#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "commands/remote_fetch.hpp"
#include "models/indexed_file.hpp"
#include "models/open_results.hpp"
#include "platform/desktop_open.hpp"
#include "previews/opening/file_access.hpp"

namespace quillmoor {
class CommandRegistry;
}

namespace quillmoor::commands::file {

using previews::opening::FileIdentity;

// A catalogue record as the opener names the file.
FileIdentity identity_of(const models::indexed_file::IndexedFile& file);

// The local file a catalogued file is: the extracted member (an archive on a
// remote source is downloaded for it and its copy removed after), the
// downloaded copy or the path itself, as a tagged outcome; a failure message
// only when the archive's row cannot be read. Catalogue and disk work goes
// to the blocking pool.
asio::awaitable<std::expected<models::ShareResolveResult, std::string>> resolve_physical_path(RemoteAccess access,
                                                                                              FileIdentity file);

// Resolves, then hands the local file to the default application.
asio::awaitable<std::expected<models::OpenFileResult, std::string>>
open_indexed_file(RemoteAccess access, FileIdentity file, platform::desktop::Launcher launcher);

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

// Adds "open_file", "resolve_share_path" and "reveal_in_file_manager".
void register_file_access_commands(CommandRegistry& registry);

} // namespace quillmoor::commands
