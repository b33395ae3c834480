/*
 * Answers whether a newer release exists, and installs one. The check treats a failed lookup as no
 * update, while the install reports it as an error, since the user is waiting for a result.
 * install_update makes its own check, then fetch_and_install downloads, verifies and swaps the
 * tree, and the path of the new executable goes to the relauncher. Progress travels beside this as
 * events through an optional emitter, and it never decides the outcome.
 */
#include "commands/updater.hpp"

#include "commands/command_registry.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "updater/install.hpp"
#include "updater/relaunch.hpp"
#include "updater/types.hpp"
#include "updater/updater.hpp"

namespace quillmoor::commands {

namespace {

using updater::types::InstallPhase;
using updater::types::UpdateInstallProgress;

auto logger() { return support::log::get("quillmoor_lib::commands::updater"); }

constexpr const char* PROGRESS_EVENT = "update-install-progress";

void send_progress(events::EventEmitter* emitter, const UpdateInstallProgress& progress) {
    // Without an emitter progress is dropped, and a failed emit is ignored, so a lost event cannot
    // stop an install.
    if (emitter) (void)emitter->emit(PROGRESS_EVENT, updater::types::to_json(progress));
}

nlohmann::ordered_json no_update(const updater::UpdaterSettings& settings) {
    // The last field tells the page whether an update service is configured at all: false for an
    // empty endpoint, true when the check merely failed or found nothing.
    return updater::types::to_json(
        updater::types::UpdateCheckResult{settings.current_version, std::nullopt, !settings.endpoint.empty()});
}

// A build without an update service has nothing to offer; that is no failure.
asio::awaitable<CommandOutput> check_for_updates(CommandCall) {
    auto settings = updater::build_settings();
    logger()->info("Checking for updates (current: {})", settings.current_version);
    if (settings.endpoint.empty()) {
        logger()->info("No update service is configured in this build");
        co_return no_update(settings);
    }
    // Unusable settings are an error, unlike the failed lookup below, which is only logged.
    if (auto usable = updater::check_settings(settings); !usable)
        co_return std::unexpected("Failed to build updater: " + usable.error());
    auto offered = co_await updater::check(settings);
    if (!offered) {
        logger()->warn("Update check failed (silent): {}", offered.error());
        co_return no_update(settings);
    }
    // Two layers: the outer one holds the lookup's error, the inner one is empty when there is no
    // release to offer.
    if (!*offered) {
        logger()->info("No updates available");
        co_return no_update(settings);
    }
    const auto& release = **offered;
    // A release without a publication date is sent with an empty string in its place.
    updater::types::UpdateCheckResult result{
        settings.current_version,
        updater::types::UpdateInfo{release.version.text(), release.notes, release.pub_date.value_or("")}, true};
    co_return updater::types::to_json(result);
}

CommandOutput install_failed(events::EventEmitter* emitter, const std::string& message) {
    logger()->warn("Update install failed: {}", message);
    // Closes the progress sequence that fetch_and_install opened. Failures before the download
    // return without this event, because no progress has been sent by then.
    send_progress(emitter, {0, std::nullopt, 0, InstallPhase::Error});
    return std::unexpected("Update install failed: " + message);
}

updater::ChunkProgress chunk_progress(events::EventEmitter* emitter) {
    // Holds a bare pointer, which stays valid because install_update keeps the emitter's state in
    // its frame until the download has ended.
    return [emitter](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
        send_progress(emitter,
                      {updater::types::percent_of(downloaded, total), total, downloaded, InstallPhase::Downloading});
    };
}

std::function<std::expected<std::string, std::string>()> install_job(std::string package, updater::InstalledTree tree) {
    // The job owns the package and the tree, since it runs on another thread through run_blocking.
    return [package = std::move(package), tree = std::move(tree)] { return updater::install_package(package, tree); };
}

// Download with progress, verify, then swap the tree; gives the new executable.
asio::awaitable<std::expected<std::string, std::string>>
fetch_and_install(updater::UpdaterSettings settings, updater::UpdateManifest release, updater::InstalledTree tree,
                  events::EventEmitter* emitter, support::Runtime& runtime) {
    logger()->info("Downloading update v{}", release.version.text());
    send_progress(emitter, {0, std::nullopt, 0, InstallPhase::Downloading});
    auto package = co_await updater::download(settings, release.url, chunk_progress(emitter));
    if (!package) co_return std::unexpected(package.error());
    // Sent before verification, so the installing phase covers the signature check too, and an
    // error event can still follow 100 percent.
    send_progress(emitter, {100, std::nullopt, package->size(), InstallPhase::Installing});
    // Nothing of the package is unpacked before its signature holds.
    if (auto verified = updater::verify_package(settings, release, *package); !verified)
        co_return std::unexpected(verified.error());
    // The package is moved only now, after the check has read it. Unpacking blocks, so it goes to
    // the blocking pool.
    co_return co_await runtime.run_blocking(install_job(std::move(*package), std::move(tree)));
}

// Check again, download with progress, verify, swap the tree, restart.
asio::awaitable<CommandOutput> install_update(CommandCall call) {
    logger()->info("Installing update");
    auto settings = updater::build_settings();
    if (auto usable = updater::check_settings(settings); !usable)
        co_return std::unexpected("Failed to build updater: " + usable.error());
    // Found before the lookup, so that an installation that cannot be replaced costs no download.
    auto tree = updater::running_tree();
    if (!tree) co_return std::unexpected("Failed to build updater: " + tree.error());
    auto emitter_state = call.state<events::EventEmitter>("app");
    events::EventEmitter* emitter = emitter_state ? emitter_state->get() : nullptr;

    // The release installed is the one this lookup returns, which may differ from what an earlier
    // check_for_updates showed.
    auto offered = co_await updater::check(settings);
    if (!offered) co_return std::unexpected("Update check failed: " + offered.error());
    if (!*offered) co_return std::unexpected(std::string("No update available"));

    auto installed =
        co_await fetch_and_install(settings, std::move(**offered), std::move(*tree), emitter, call.runtime());
    if (!installed) co_return install_failed(emitter, installed.error());
    // The byte count is 0 here although the download was larger, so a listener must go by the
    // phase.
    send_progress(emitter, {100, std::nullopt, 0, InstallPhase::Complete});
    logger()->info("Update installed, relaunching");
    // The relauncher and its callback are both optional. Without either, the command still
    // succeeds, and the running process stays as it is until it is restarted another way.
    if (auto relauncher = call.state<updater::Relauncher>("relauncher"); relauncher && (*relauncher)->relaunch)
        (*relauncher)->relaunch(*installed);
    co_return nullptr;
}

} // namespace

void register_updater_commands(CommandRegistry& registry) {
    registry.add_async("check_for_updates", check_for_updates);
    registry.add_async("install_update", install_update);
}

} // namespace quillmoor::commands
