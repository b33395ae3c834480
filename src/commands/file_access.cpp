/*
 * Finds the local file that stands for a catalogued one, then opens it, answers its path or shows
 * it in the file manager. branch_of sorts a FileIdentity into local, remote or archive member, and
 * resolve_physical_path checks the path, downloads a copy or goes through resolve_member
 * accordingly. Failed downloads and extractions travel inside the tagged result, apart from the
 * error side of std::expected. open_indexed_file builds on this and also cleans up a copy that
 * could not be opened. Blocking work goes to the runtime's pool, with closures that own what they
 * use.
 */
#include "commands/file_access.hpp"

#include "archives/extraction_store.hpp"
#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "commands/preview_places.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/archive_members.hpp"
#include "persistence/files/lookups.hpp"
#include "platform/sys_files.hpp"
#include "support/runtime.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file {

namespace {

using persistence::Connection;
using persistence::store::Database;
using Resolution = std::expected<models::ShareResolveResult, std::string>;

// The member copied into the extraction store; its path reaches the page as
// text, so bytes that are not UTF-8 become U+FFFD.
std::expected<std::string, std::string> extract_member(const std::string& archive, const std::string& member) {
    auto extracted = archives::extract_archived_file(archive, member);
    if (!extracted) return std::unexpected(extracted.error().display());
    return support::utf8::lossy_utf8(extracted->native());
}

// The two steps the opener needs for a member: the archive's path from its id, and the extraction.
// The database is captured by value because the steps must not depend on the caller's reference.
previews::opening::ArchiveSteps archive_steps(const Database& db) {
    return {[db](std::uint64_t id) -> std::expected<std::string, std::string> {
                auto path = db.with_connection([id](Connection& c) {
                    return persistence::files::archive_stored_path(c, static_cast<std::int64_t>(id));
                });
                if (!path) return std::unexpected(path.error().display());
                return *path;
            },
            extract_member};
}

// A member of an archive on a remote source: the archive is downloaded, the
// member extracted from the copy, and the copy removed again.
asio::awaitable<Resolution> resolve_remote_member(RemoteAccess access, persistence::files::ArchiveRow archive,
                                                  std::string member) {
    // remote_id must be set; resolve_member checks it before it calls. access is passed as a copy
    // because its runtime is needed again for the extraction.
    auto downloading = download_cloud_file(access, archive.source_id, *archive.remote_id, archive.path);
    auto local = co_await std::move(downloading);
    if (!local) co_return models::resolution::Error{local.error()};
    // The closure on the pool shares ownership with this coroutine, so the downloaded archive
    // stays until the extraction has finished reading it, even if the coroutine's frame goes
    // first.
    auto copy = std::make_shared<FetchedCopy>(std::move(*local));
    auto extract = [copy, member] { return extract_member(copy->path(), member); };
    auto extracting = access.runtime->run_blocking(std::move(extract));
    auto extracted = co_await std::move(extracting);
    // Names the archive by its catalogued path, not by that of the temporary copy.
    if (!extracted) co_return models::resolution::ExtractionFailed{archive.path, extracted.error()};
    co_return models::resolution::Resolved{std::move(*extracted)};
}

// Needs both archive_id and archive_path, which are dereferenced unchecked, so it is for files
// that branch_of sorted as archive members. The archive's row is read first because its remote_id
// decides between the download route and the local one.
asio::awaitable<Resolution> resolve_member(RemoteAccess access, FileIdentity file) {
    auto id = static_cast<std::int64_t>(*file.archive_id);
    auto read = [db = access.db, id] {
        return db.with_connection([id](Connection& c) { return persistence::files::read_archive_row(c, id); });
    };
    auto reading = access.runtime->run_blocking(std::move(read));
    auto row = co_await std::move(reading);
    // Fails the command itself and gives no tagged outcome: without the row it is not known where
    // the archive lies.
    if (!row) co_return std::unexpected("Failed to find archive: " + row.error().display());
    if (row->remote_id) {
        auto resolving = resolve_remote_member(access, std::move(*row), *file.archive_path);
        co_return co_await std::move(resolving);
    }
    // The row read above only chose the route. The local archive's path is looked up again by id
    // through archive_steps.
    auto local = [db = access.db, file] {
        return previews::opening::resolve_archive_member(archive_steps(db), *file.archive_id, *file.archive_path);
    };
    auto resolving = access.runtime->run_blocking(std::move(local));
    co_return co_await std::move(resolving);
}

std::expected<FileIdentity, std::string> identity_args(const CommandCall& call) {
    // The values are positional and must follow the member order of FileIdentity. archivePath and
    // remoteId have the same type, so swapping them would compile and send files down the wrong
    // branch.
    return FileIdentity{TRY(call.arg<std::string>("path")), TRY(call.arg<std::optional<std::uint64_t>>("archiveId")),
                        TRY(call.arg<std::optional<std::string>>("archivePath")),
                        TRY(call.arg<std::optional<std::string>>("remoteId")),
                        TRY(call.arg<std::optional<std::int64_t>>("sourceId"))};
}

asio::awaitable<CommandOutput> open_file(CommandCall call) {
    // Access, launcher and identity are all checked before the work starts, so a bad argument
    // costs no download.
    CO_TRY_ASSIGN(auto access, remote_access(call));
    CO_TRY_ASSIGN(auto launcher, call.state<DesktopLauncher>("opener"));
    CO_TRY_ASSIGN(auto file, identity_args(call));
    auto opening = open_indexed_file(std::move(access), std::move(file), *launcher);
    co_return answer(co_await std::move(opening));
}

asio::awaitable<CommandOutput> resolve_share_path(CommandCall call) {
    CO_TRY_ASSIGN(auto access, remote_access(call));
    CO_TRY_ASSIGN(auto file, identity_args(call));
    // A copy made on the way is left in place, since the caller receives its path.
    auto resolving = resolve_physical_path(std::move(access), std::move(file));
    co_return answer(co_await std::move(resolving));
}

CommandOutput reveal_in_file_manager(const CommandCall& call) {
    // Takes a bare path and no identity, so nothing is extracted or downloaded for it.
    auto path = TRY(call.arg<std::string>("path"));
    auto launcher = TRY(call.state<DesktopLauncher>("opener"));
    return answer(previews::opening::reveal_local_file(path, *launcher));
}

} // namespace

FileIdentity identity_of(const models::indexed_file::IndexedFile& file) {
    std::optional<std::uint64_t> archive_id;
    // Row ids are signed in the catalogue and unsigned in FileIdentity. resolve_member casts back,
    // so 42 returns as 42.
    if (file.archive_id) archive_id = static_cast<std::uint64_t>(*file.archive_id);
    return FileIdentity{file.path, archive_id, file.archive_path, file.remote_id, file.source_id};
}

asio::awaitable<Resolution> resolve_physical_path(RemoteAccess access, FileIdentity file) {
    using previews::opening::Branch;
    switch (previews::opening::branch_of(file)) {
    case Branch::ArchiveMember: {
        auto resolving = resolve_member(std::move(access), std::move(file));
        co_return co_await std::move(resolving);
    }
    case Branch::Remote: {
        auto downloading = download_cloud_file(std::move(access), file.source_id, *file.remote_id, file.path);
        auto local = co_await std::move(downloading);
        if (!local) co_return models::resolution::Error{local.error()};
        co_return models::resolution::Resolved{std::move(*local)};
    }
    case Branch::Local: break;
    }
    // Reached by local files alone. The branches that move access or file away return by
    // themselves, so both are still whole here.
    auto check = [path = file.path] { return previews::opening::resolve_local_file(path); };
    auto checking = access.runtime->run_blocking(std::move(check));
    co_return co_await std::move(checking);
}

// A copy made for opening (a download, an extracted member) that no
// application took goes at once. One handed over stays while the application
// may read it: until quit, or the next start after a crash.
asio::awaitable<std::expected<models::OpenFileResult, std::string>>
open_indexed_file(RemoteAccess access, FileIdentity file, platform::desktop::Launcher launcher) {
    // The runtime and the branch are noted first, because the next call moves access and file
    // away.
    auto runtime = access.runtime;
    // Guards the user's own files: for a local file the resolved path is the original, which must
    // survive a failed opening.
    bool made_a_copy = previews::opening::branch_of(file) != previews::opening::Branch::Local;
    auto resolving = resolve_physical_path(std::move(access), std::move(file));
    CO_TRY_ASSIGN(auto resolved, co_await std::move(resolving));
    auto open = [resolved, launcher, made_a_copy] {
        auto opened = previews::opening::open_resolved(resolved, launcher);
        // Null when resolving ended in an error or a failed extraction, as there is then no path
        // to remove.
        const auto* copy = std::get_if<models::resolution::Resolved>(&resolved);
        // An extracted member that the launcher refuses is removed, while a local file in the same
        // case is kept. The result of the removal is dropped so that the opening's own error is
        // what gets reported.
        if (!opened && made_a_copy && copy) (void)platform::sys::remove_file(copy->path);
        return opened;
    };
    auto opening = runtime->run_blocking(std::move(open));
    co_return co_await std::move(opening);
}

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

void register_file_access_commands(CommandRegistry& registry) {
    // The first two may wait for a download and are coroutines. Revealing is a plain blocking call
    // and takes the catalogue route.
    registry.add_async("open_file", file::open_file);
    registry.add_async("resolve_share_path", file::resolve_share_path);
    registry.add_catalogue("reveal_in_file_manager", file::reveal_in_file_manager);
}

} // namespace quillmoor::commands
