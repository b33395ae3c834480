#include "commands/preview_download.hpp"

#include <filesystem>

#include "commands/preview_places.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/sources.hpp"
#include "platform/file_io.hpp"
#include "previews/files/preview_dir.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands {

namespace {

namespace file_io = platform::file_io;
using models::source::Source;

struct PreviewRequest {
    std::int64_t source_id;
    std::string remote_id, file_name;
};

CommandOutput answer_path(const std::string& path) {
    if (!support::utf8::is_valid_utf8(path)) return std::unexpected(std::string("Invalid temp path"));
    return nlohmann::ordered_json(path);
}

// Downloads of cloud drives and network shares come with the remote
// transfers; until then each kind answers what its download would on failure.
CommandOutput fetch_remote(const Source& source) {
    if (source.local()) return std::unexpected(std::string("Source has no account ID"));
    if (source.cloud()) return std::unexpected(std::string("Download failed: cloud downloads are not available yet"));
    return std::unexpected(std::string("Network share downloads are not available yet"));
}

} // namespace

std::expected<void, std::string> place_preview_copy(const std::string& fetched, const std::string& target) {
    if (auto copied = file_io::copy_file_atomically(fetched, target); !copied)
        return std::unexpected("Failed to copy temp file: " + copied.error().message);
    (void)platform::sys::remove_file(fetched);
    return {};
}

CommandOutput download_cloud_file_for_preview(const CommandCall& call) {
    PreviewRequest request{TRY(call.arg<std::int64_t>("sourceId")), TRY(call.arg<std::string>("remoteId")),
                           TRY(call.arg<std::string>("fileName"))};
    auto places = TRY(call.state<PreviewPlaces>("app"));
    auto dir = TRY(previews::files::get_preview_temp_dir(places->app_data_dir));
    auto target = (std::filesystem::path(dir) /
                   previews::files::deterministic_temp_name(request.source_id, request.remote_id, request.file_name))
                      .string();
    if (platform::sys::file_status(target, platform::sys::Follow::NoLinks)) return answer_path(target);
    auto db = TRY(call.state<persistence::store::Database>("db"));
    auto sources = TRY(persistence::sources::get_sources(*db));
    auto source =
        std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.id == request.source_id; });
    if (source == sources.end()) return std::unexpected(std::string("Source not found"));
    return fetch_remote(*source);
}

} // namespace quillmoor::commands
