#include "commands/file_access.hpp"

#include "archives/extraction_store.hpp"
#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "commands/preview_places.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/lookups.hpp"
#include "persistence/sources/sources.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file {

namespace {

using persistence::Connection;
using persistence::store::Database;

// The member copied into the extraction store; its path reaches the page as
// text, so bytes that are not UTF-8 become U+FFFD.
std::expected<std::string, std::string> extract_member(const std::string& archive, const std::string& member) {
    auto extracted = archives::extract_archived_file(archive, member);
    if (!extracted) return std::unexpected(extracted.error().display());
    return support::utf8::lossy_utf8(extracted->native());
}

previews::opening::ArchiveSteps archive_steps(const Database& db) {
    return {[&db](std::uint64_t id) -> std::expected<std::string, std::string> {
                auto path = db.with_connection([id](Connection& c) {
                    return persistence::files::archive_stored_path(c, static_cast<std::int64_t>(id));
                });
                if (!path) return std::unexpected(path.error().display());
                return *path;
            },
            extract_member};
}

std::expected<FileIdentity, std::string> identity_args(const CommandCall& call) {
    return FileIdentity{TRY(call.arg<std::string>("path")), TRY(call.arg<std::optional<std::uint64_t>>("archiveId")),
                        TRY(call.arg<std::optional<std::string>>("archivePath")),
                        TRY(call.arg<std::optional<std::string>>("remoteId"))};
}

CommandOutput open_file(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    auto launcher = TRY(call.state<DesktopLauncher>("opener"));
    return answer(open_indexed_file(*db, TRY(identity_args(call)), *launcher));
}

CommandOutput resolve_share_path(const CommandCall& call) {
    auto db = TRY(call.state<Database>("db"));
    return answer(resolve_physical_path(*db, TRY(identity_args(call))));
}

CommandOutput reveal_in_file_manager(const CommandCall& call) {
    auto path = TRY(call.arg<std::string>("path"));
    auto launcher = TRY(call.state<DesktopLauncher>("opener"));
    return answer(previews::opening::reveal_local_file(path, *launcher));
}

} // namespace

FileIdentity identity_of(const models::indexed_file::IndexedFile& file) {
    std::optional<std::uint64_t> archive_id;
    if (file.archive_id) archive_id = static_cast<std::uint64_t>(*file.archive_id);
    return FileIdentity{file.path, archive_id, file.archive_path, file.remote_id};
}

// Finds the file's source from its remote id; the transfers of cloud drives
// and network shares come with the remote work, so both kinds answer their
// download's failure for now.
std::expected<std::string, std::string> download_cloud_file(const Database& db, const std::string& remote_id,
                                                            const std::string&) {
    auto source = persistence::sources::get_source_by_remote_id(db, remote_id);
    if (!source) return std::unexpected(source.error());
    if (!*source) return std::unexpected(std::string("Remote file source not found"));
    if ((*source)->local()) return std::unexpected(std::string("File source is not a remote source"));
    if ((*source)->cloud())
        return std::unexpected(std::string("Failed to download cloud file: cloud downloads are not available yet"));
    return std::unexpected(std::string("Network share downloads are not available yet"));
}

std::expected<models::ShareResolveResult, std::string> resolve_physical_path(const Database& db,
                                                                             const FileIdentity& file) {
    using previews::opening::Branch;
    switch (previews::opening::branch_of(file)) {
    case Branch::ArchiveMember:
        return previews::opening::resolve_archive_member(archive_steps(db), *file.archive_id, *file.archive_path);
    case Branch::Remote: {
        auto local = download_cloud_file(db, *file.remote_id, file.path);
        if (!local) return models::resolution::Error{local.error()};
        return models::resolution::Resolved{*local};
    }
    case Branch::Local: break;
    }
    return previews::opening::resolve_local_file(file.path);
}

std::expected<models::OpenFileResult, std::string> open_indexed_file(const Database& db, const FileIdentity& file,
                                                                     const platform::desktop::Launcher& launcher) {
    auto resolved = TRY(resolve_physical_path(db, file));
    return previews::opening::open_resolved(resolved, launcher);
}

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

void register_file_access_commands(CommandRegistry& registry) {
    registry.add_catalogue("open_file", file::open_file);
    registry.add_catalogue("resolve_share_path", file::resolve_share_path);
    registry.add_catalogue("reveal_in_file_manager", file::reveal_in_file_manager);
}

} // namespace quillmoor::commands
