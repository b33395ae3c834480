/*
 * Lists an archive's members and unpacks whole archives, both starting from a catalogue id. A
 * listing comes straight from the catalogue when it is complete there; otherwise the archive is
 * indexed, from its own path or from a downloaded copy, and the rows are then read back. Unpacking
 * refuses remote archives, creates a folder beside the archive, extracts into it and then
 * catalogues it. A missing archive file, a folder that cannot be created and a failed extraction
 * are answered as result variants, not as errors.
 */
#include "commands/archives.hpp"

#include <filesystem>

#include <fcntl.h>

#include <fmt/format.h>

#include "archives/extraction_target.hpp"
#include "archives/member_indexing.hpp"
#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "commands/file_operations/catalogue_upkeep.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/archive_members.hpp"
#include "persistence/files/sources.hpp"
#include "platform/sys.hpp"
#include "support/events.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::file {

namespace {

namespace fs = std::filesystem;
using models::ExtractArchiveResult;
using persistence::Connection;
using persistence::store::Database;
using Members = std::vector<models::indexed_file::IndexedFile>;

// Unpacking writes beside the archive, so only an archive on the local disk can be unpacked.
constexpr const char* ONLY_LOCAL_EXTRACTION = "Only archives on local sources can be extracted";

std::expected<persistence::files::ArchiveRow, std::string> archive_row(const Database& db, std::int64_t archive_id) {
    auto row = db.with_connection([&](Connection& c) { return persistence::files::read_archive_row(c, archive_id); });
    // A failed database read gets the same prefix as an id without a row; only the text after the
    // colon can tell them apart.
    if (!row) return std::unexpected(fmt::format("Archive not found: {}", row.error().display()));
    return std::move(*row);
}

bool exists_on_disk(const std::string& path) {
    // Links are followed, so a dangling link counts as missing. So does a path that cannot be
    // examined, for instance below a directory without search permission.
    return platform::sys::stat_at(AT_FDCWD, path.c_str(), platform::sys::Follow::Links).has_value();
}

std::expected<bool, std::string> listing_complete(const Database& db, std::int64_t archive_id) {
    auto complete =
        db.with_connection([&](Connection& c) { return persistence::files::archive_members_complete(c, archive_id); });
    if (!complete) return std::unexpected(complete.error().display());
    return *complete;
}

// Catalogues the new folder and tells the interface which source changed.
void record_extracted_folder(const Database& db, events::EventEmitter& app, const fs::path& folder) {
    commands::file_operations::insert_copied_folder_to_db(db, folder.string());
    // When no source is found for the folder, no event is sent.
    if (auto source = persistence::files::find_source_for_path(db, folder.string()))
        (void)app.emit(LOCAL_FILES_CHANGED, support::json::OrderedJson{{"source_id", *source}});
}

ExtractArchiveResult unpack_beside(const Database& db, events::EventEmitter& app, const fs::path& archive) {
    auto name = archives::destination_folder_name(archive.filename().native());
    auto folder = archives::create_destination_folder(archive.parent_path(), name);
    if (!folder)
        return {ExtractArchiveResult::Error{
            fmt::format("Failed to create destination directory: {}", folder.error().detail)}};
    auto files = archives::extract_into_new_folder(archive.string(), *folder);
    // Returns before the folder is catalogued, so a failed extraction adds no rows and sends no
    // event.
    if (!files) return {ExtractArchiveResult::ExtractionFailed{files.error().display()}};
    record_extracted_folder(db, app, *folder);
    // File names on Linux are plain bytes, while JSON text must be UTF-8 and nlohmann's dump
    // throws on invalid bytes by default. The path in the answer can therefore differ from the one
    // on disk.
    return {ExtractArchiveResult::Success{*files, support::utf8::to_valid_utf8(folder->native())}};
}

} // namespace

std::expected<Members, std::string> query_archive_contents(const Database& db, std::int64_t archive_id) {
    auto rows =
        db.with_connection([&](Connection& c) { return persistence::files::query_archive_members(c, archive_id); });
    if (!rows) return std::unexpected(rows.error().display());
    return std::move(*rows);
}

namespace {

// Indexes an archive's members from `local`, the file on disk that holds it.
std::expected<void, std::string> index_members(const Database& db, events::EventEmitter& app,
                                               const persistence::files::ArchiveRow& row, std::int64_t archive_id,
                                               const std::string& local, std::string_view failure) {
    auto indexed = archives::index_archive_contents(db, row.source_id, archive_id, local);
    if (!indexed) return std::unexpected(fmt::format("{}: {}", failure, indexed.error().display()));
    // Indexing may change the source's number of files, so the count follows it; a listing that
    // was already complete sends nothing.
    events::emit_source_count(app, db, row.source_id);
    return {};
}

} // namespace

asio::awaitable<std::expected<Members, std::string>>
get_archive_contents(RemoteAccess access, std::shared_ptr<events::EventEmitter> app, std::int64_t archive_id) {
    // Copied before `access` is moved into the download, because the catalogue is still needed
    // afterwards.
    const auto db = access.db;
    CO_TRY_ASSIGN(auto complete, listing_complete(db, archive_id));
    // The disk is not looked at here: a complete listing is answered even when the archive file is
    // gone.
    if (complete) co_return query_archive_contents(db, archive_id);
    CO_TRY_ASSIGN(auto row, archive_row(db, archive_id));
    // A row without a remote id stands for a file on disk, which is indexed in place.
    if (!row.remote_id) {
        if (!exists_on_disk(row.path)) co_return std::unexpected(fmt::format("Archive file not found: {}", row.path));
        CO_TRY_VOID(index_members(db, *app, row, archive_id, row.path, "Failed to index archive"));
        co_return query_archive_contents(db, archive_id);
    }
    auto downloading = download_cloud_file(std::move(access), row.source_id, *row.remote_id, row.path);
    auto local = co_await std::move(downloading);
    if (!local) co_return std::unexpected(std::move(local.error()));
    // Holds the download until the coroutine ends, so the file is still there while index_members
    // reads it, and an indexing failure drops it as well.
    FetchedCopy copy(std::move(*local));
    CO_TRY_VOID(index_members(db, *app, row, archive_id, copy.path(), "Failed to index cloud archive"));
    co_return query_archive_contents(db, archive_id);
}

std::expected<ExtractArchiveResult, std::string> extract_archive(const Database& db, events::EventEmitter& app,
                                                                 std::int64_t archive_id) {
    auto row = TRY(archive_row(db, archive_id));
    if (row.remote_id) return std::unexpected(ONLY_LOCAL_EXTRACTION);
    fs::path archive(row.path);
    // A bare name such as "photos.zip" has an empty parent and is refused; "/data/photos.zip"
    // gives "/data", where the new folder goes.
    if (archive.parent_path().empty()) return std::unexpected("Cannot get parent directory");
    // Checked before any folder is made, so a missing archive leaves nothing behind.
    if (!exists_on_disk(row.path)) return ExtractArchiveResult{ExtractArchiveResult::ArchiveNotFound{row.path}};
    return unpack_beside(db, app, archive);
}

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

// Both bodies list, write and unpack on the disk and the catalogue, so they
// run on the blocking pool.
void register_archive_commands(CommandRegistry& registry) {
    registry.add_catalogue("get_archive_contents", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto archive_id, call.arg<std::int64_t>("archiveId"));
        CO_TRY_ASSIGN(auto access, file::remote_access(call));
        CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
        // The emitter goes in as a shared handle, so it stays alive while the listing waits for a
        // download.
        auto listing = file::get_archive_contents(std::move(access), std::move(app), archive_id);
        co_return answer(co_await std::move(listing));
    });
    registry.add_catalogue("extract_archive", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto archive_id, call.arg<std::int64_t>("archiveId"));
        CO_TRY_ASSIGN(auto db, call.state<persistence::store::Database>("db"));
        CO_TRY_ASSIGN(auto app, call.state<events::EventEmitter>("app"));
        // extract_archive finishes without suspending, so plain references into `db` and `app`
        // last long enough.
        co_return answer(file::extract_archive(*db, *app, archive_id));
    });
}

} // namespace quillmoor::commands
