/*
 * Serves the preview commands and decides where their work runs. Text reading and clean-up are
 * plain functions, while a thumbnail request is a coroutine that moves to a small pool of its own,
 * blocks there on the helper and returns with the answer. The data folder and the helper's
 * location come from the PreviewPlaces held under "app".
 */
#include "commands/preview.hpp"

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "commands/answer.hpp"
#include "commands/command_registry.hpp"
#include "commands/preview_download.hpp"
#include "commands/preview_places.hpp"
#include "previews/files/preview_dir.hpp"
#include "previews/text/text_preview.hpp"
#include "previews/thumbnails/shell_thumbnail.hpp"

namespace quillmoor::commands {

namespace {

namespace thumbnails = previews::thumbnails;

// Helper runs wait up to 15 s each; they wait on threads of their own so a
// grid full of thumbnails never holds the pool the catalogue commands use.
asio::thread_pool& helper_waits() {
    // Created on first use and shared by all later calls. Four threads mean four helper runs at a
    // time: if eight requests each took the full 15 s, the last four would finish after about 30
    // s.
    static asio::thread_pool pool(4);
    return pool;
}

CommandOutput read_text_file_preview(const CommandCall& call) {
    auto path = TRY(call.arg<std::string>("path"));
    auto max_bytes = TRY(call.arg<std::optional<std::uint64_t>>("maxBytes"));
    return answer(previews::text::read_text_file_preview(path, max_bytes));
}

CommandOutput cleanup_preview_temp_files(const CommandCall& call) {
    auto paths = TRY(call.arg<std::vector<std::string>>("paths"));
    auto places = TRY(call.state<PreviewPlaces>("app"));
    return previews::files::cleanup_preview_temp_files(places->app_data_dir, paths);
}

thumbnails::ThumbnailSetup thumbnail_setup(const std::shared_ptr<PreviewPlaces>& places) {
    // Each closure holds its own shared pointer, so the places stay alive on the helper thread.
    // The helper's location, or the reason it is missing, is read only when the closure is called.
    return {.locate_helper = [places] { return places->helper; },
            .preview_dir = [places] { return previews::files::get_preview_temp_dir(places->app_data_dir); }};
}

// Its arguments live in the coroutine frame (not a lambda capture, which
// g++ 12 may destroy early).
asio::awaitable<CommandOutput> thumbnail_on_helper_thread(thumbnails::ThumbnailSetup setup, std::string path,
                                                          std::uint32_t max_size) {
    // A blocking call with no suspension point: it occupies its thread until it returns, so this
    // coroutine must not be run on a shared executor.
    auto thumbnail = thumbnails::generate_shell_thumbnail(setup, path, max_size);
    if (!thumbnail) co_return std::unexpected(thumbnail.error());
    co_return nlohmann::ordered_json{{"thumbnailPath", *thumbnail}};
}

asio::awaitable<CommandOutput> generate_shell_thumbnail(CommandCall call) {
    CO_TRY_ASSIGN(auto path, call.arg<std::string>("path"));
    CO_TRY_ASSIGN(auto max_size, call.arg<std::uint32_t>("maxSize"));
    CO_TRY_ASSIGN(auto places, call.state<PreviewPlaces>("app"));
    auto work = thumbnail_on_helper_thread(thumbnail_setup(places), std::move(path), max_size);
    // The work runs on the helper pool, and this coroutine then resumes on its own executor. An
    // exception thrown by the work comes out of the await below.
    auto waiting = asio::co_spawn(helper_waits().get_executor(), std::move(work), asio::use_awaitable);
    co_return co_await std::move(waiting);
}

} // namespace

void register_preview_commands(CommandRegistry& registry) {
    registry.add_catalogue("read_text_file_preview", read_text_file_preview);
    registry.add_catalogue("cleanup_preview_temp_files", cleanup_preview_temp_files);
    registry.add_catalogue("download_cloud_file_for_preview", download_cloud_file_for_preview);
    // Added as async because its blocking part already runs on helper_waits.
    registry.add_async("generate_shell_thumbnail", generate_shell_thumbnail);
}

} // namespace quillmoor::commands
