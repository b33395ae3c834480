/*
 * Provides a local copy of a remote file and reuses one already made. The command derives the
 * copy's name from the request and answers at once if that name exists; otherwise it finds the
 * source, fetches the file and lets place_preview_copy put it in place. The copy's name is the
 * only record that it was made, so nothing incomplete may ever appear under it.
 */
#include "commands/preview_download.hpp"

#include <filesystem>

#include "commands/preview_places.hpp"
#include "commands/remote_fetch.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/sources.hpp"
#include "platform/file_io.hpp"
#include "previews/files/preview_dir.hpp"
#include "support/runtime.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands {

namespace {

namespace file_io = platform::file_io;
using cloud::types::CloudErrorKind;
using models::source::Source;

struct PreviewRequest {
    std::int64_t source_id;
    std::string remote_id, file_name;
};

// JSON text has to be UTF-8 and the library throws when it writes out anything else, so such a
// path is turned into an ordinary error here.
CommandOutput answer_path(const std::string& path) {
    if (!support::utf8::is_valid_utf8(path)) return std::unexpected(std::string("Invalid temp path"));
    return nlohmann::ordered_json(path);
}

// The preview's own wording of a failed download.
std::string preview_message(const file::FetchFailure& failure) {
    // Only a failed download from a cloud drive carries a cloud error. Other failures, such as
    // those of a share, already have their final text and get no prefix.
    if (!failure.cloud) return failure.message;
    if (failure.cloud->kind == CloudErrorKind::AuthRequired) return "Session expired. Please re-authenticate.";
    if (failure.cloud->kind == CloudErrorKind::MissingPermission) return failure.cloud->display();
    return "Download failed: " + failure.cloud->display();
}

// The listed (not disconnected) source of that id.
std::expected<Source, std::string> listed_source(const persistence::store::Database& db, std::int64_t id) {
    auto sources = TRY(persistence::sources::get_sources(db));
    auto source = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.id == id; });
    if (source == sources.end()) return std::unexpected(std::string("Source not found"));
    // A local source has nothing to fetch from, so it is refused before the download is set up.
    if (source->local()) return std::unexpected(std::string("Source has no account ID"));
    return std::move(*source);
}

} // namespace

std::expected<void, std::string> place_preview_copy(const std::string& fetched, const std::string& target) {
    auto copied = file_io::copy_file_atomically(fetched, target);
    (void)platform::sys::remove_file(fetched);
    // Looked at only after the fetched file has been removed, so a failed copy does not leave that
    // file behind.
    if (!copied) return std::unexpected("Failed to copy temp file: " + copied.error().message);
    return {};
}

asio::awaitable<CommandOutput> download_cloud_file_for_preview(CommandCall call) {
    CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
    CO_TRY_ASSIGN(auto remote_id, call.arg<std::string>("remoteId"));
    CO_TRY_ASSIGN(auto file_name, call.arg<std::string>("fileName"));
    CO_TRY_ASSIGN(auto size, call.arg<std::int64_t>("size"));
    CO_TRY_ASSIGN(auto modified_at, call.arg<std::int64_t>("modifiedAt"));
    CO_TRY_ASSIGN(auto places, call.state<PreviewPlaces>("app"));
    CO_TRY_ASSIGN(auto access, file::remote_access(call));
    CO_TRY_ASSIGN(auto dir, previews::files::get_preview_temp_dir(places->app_data_dir));
    // Size and modification time are part of the name, so a changed file gets a new name and the
    // older copy is not found for it.
    auto name = previews::files::deterministic_temp_name(source_id, remote_id, {size, modified_at}, file_name);
    auto target = (std::filesystem::path(dir) / name).string();
    // Links are not followed: a symbolic link under this name is judged as itself, not by what it
    // points to.
    if (platform::sys::file_status(target, platform::sys::Follow::NoLinks)) co_return answer_path(target);
    // Has to come before the fetch, which takes over access and with it the database handle.
    CO_TRY_ASSIGN(auto source, listed_source(access.db, source_id));
    // The size the page shows is the one the catalogue's listing gave.
    auto listed = size > 0 ? std::optional(static_cast<std::uint64_t>(size)) : std::nullopt;
    // A size of 2048 is passed on as 2048, while 0 or less has become an empty value, meaning no
    // known size. After this call access, source and remote_id have been moved from; only target
    // is still needed.
    auto fetching =
        file::fetch_remote_file(std::move(access), std::move(source), std::move(remote_id), file_name, listed);
    auto fetched = co_await std::move(fetching);
    if (!fetched) co_return std::unexpected(preview_message(fetched.error()));
    CO_TRY_VOID(place_preview_copy(*fetched, target));
    co_return answer_path(target);
}

} // namespace quillmoor::commands
