#include "shell/startup.hpp"

#include <cstdlib>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <gtk/gtk.h>

#include "cloud/interval_channel.hpp"
#include "cloud/sync/activity.hpp"
#include "commands/file_operations/interrupted_work.hpp"
#include "commands/preview_places.hpp"
#include "commands/settings_mcp.hpp"
#include "commands/settings_startup.hpp"
#include "indexer/task_manager.hpp"
#include "indexer/watcher/folder_watcher.hpp"
#include "indexer/watcher/lost_events.hpp"
#include "indexer/watcher/source_watches.hpp"
#include "maintenance/deferred_migrations.hpp"
#include "maintenance/maintenance_task.hpp"
#include "maintenance/source_removal.hpp"
#include "mcp/server/endpoint.hpp"
#include "mcp/server/server_state.hpp"
#include "network/registry/registry.hpp"
#include "operations/lock.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/write.hpp"
#include "platform/private_temp.hpp"
#include "search/orchestrator/catalogued_sources.hpp"
#include "search/orchestrator/search_orchestrator.hpp"
#include "search/tracker/tracker_provider.hpp"
#include "shell/asset_scope.hpp"
#include "shell/desktop_app.hpp"
#include "shell/hotkey.hpp"
#include "shell/menus.hpp"
#include "shell/startup_network.hpp"
#include "shell/system_appearance.hpp"
#include "shell/tray_icon.hpp"
#include "support/dirs.hpp"
#include "support/log.hpp"
#include "updater/install.hpp"
#include "updater/tree_swap.hpp"

namespace quillmoor::shell {

namespace {

using persistence::store::Database;

auto logger() { return support::log::get("quillmoor_lib"); }

support::Error setup_error(std::string message) {
    return support::make_error(support::ErrorKind::Internal, std::move(message));
}

// Test mode: the variable is present, whatever its value (empty included).
bool test_mode() { return std::getenv("QUILLMOOR_E2E") != nullptr; }

// Test mode starts past the first run, unless the run tests the first start itself.
bool skips_first_run() { return test_mode() && std::getenv("QUILLMOOR_E2E_FIRST_RUN") == nullptr; }

// The catalogue every command and job works on; test mode marks the first run done.
support::Result<std::shared_ptr<Database>> open_catalogue(DesktopApp& app) {
    auto opened = Database::open_default();
    if (!opened) return std::unexpected(setup_error(opened.error().display()));
    auto db = std::make_shared<Database>(std::move(*opened));
    if (skips_first_run()) commands::settings::mark_first_run_completed_for_test_mode(*db);
    app.state()->manage<Database>(db);
    follow_source_roots(*app.state()->find<LocalAssetRoots>(), db);
    return db;
}

// A run that ended with the process (a crash, a kill) left its source
// "syncing"; nothing runs yet, so that status is stale, and a source showing
// it would refuse every synchronisation with "Sync already in progress".
void reset_interrupted_synchronisations(const Database& db) {
    auto reset = persistence::sources::reset_stale_syncing_sources(db);
    if (!reset)
        logger()->error("Failed to reset stale sync statuses: {}", reset.error());
    else if (*reset > 0)
        logger()->warn("Reset {} source(s) stuck in syncing state — will full resync", *reset);
}

// The catalogue's own background work: schema work deferred past opening,
// removals a previous run left unfinished, and the periodic maintenance.
void start_catalogue_jobs(DesktopApp& app, const Database& db) {
    persistence::deferred::start_deferred_migrations(app.runtime(), db, app.emitter());
    persistence::reclaim::resume_source_removals(app.runtime(), db, app.emitter());
    persistence::maintenance::spawn_periodic_maintenance(app.runtime(), db);
}

// The folder watcher and the indexing task registry, then one watch per
// local source. Refreshes after lost events leave alone the paths a running
// operation has claimed, so the operation lock comes first.
void register_indexing(DesktopApp& app, const Database& db) {
    auto watcher = std::make_shared<indexer::watcher::FolderWatcher>(app.emitter());
    auto tasks = std::make_shared<indexer::task_manager::IndexingTaskManager>();
    auto lock = app.state()->find<operations::lock::FileOperationLock>();
    watcher->set_refresh_request(indexer::watcher::refresh_on_lost_events(
        {app.emitter(), db, &app.runtime(), tasks, operations::lock::claims_of(lock)}));
    app.state()->manage<indexer::watcher::FolderWatcher>(watcher);
    app.state()->manage<indexer::task_manager::IndexingTaskManager>(tasks);
    indexer::watcher::watch_catalogued_sources(*watcher, db);
}

// The one lock that lets a single file-changing operation run at a time.
void register_operation_lock(DesktopApp& app) {
    app.state()->manage<operations::lock::FileOperationLock>(std::make_shared<operations::lock::FileOperationLock>());
}

// Batch renames and copies the last run left half done are finished or
// cleared in the background; index runs of the sources wait for the renames.
void recover_interrupted_operations(DesktopApp& app, const std::shared_ptr<Database>& db) {
    commands::file_operations::start_interrupted_work_recovery(
        app.runtime(), db, app.state()->find<operations::lock::FileOperationLock>(),
        app.state()->find<indexer::task_manager::IndexingTaskManager>());
}

// What earlier runs left behind, removed away from the main thread: the
// downloads and staging folders of runs that were killed or crashed (runs
// still alive, another window or an end-to-end run, keep theirs), and the
// installed tree an update moved aside because it could not exchange it in
// one step (it held the program that installed it, replaced by this one).
void remove_leftovers_of_earlier_runs(DesktopApp& app) {
    asio::post(app.runtime().blocking_pool(), [tree = updater::running_tree()] {
        auto sweep = platform::remove_dead_runs();
        if (sweep.removed > 0 || sweep.failed > 0)
            logger()->info("Removed {} leftover temporary item(s) of earlier runs ({} could not be removed)",
                           sweep.removed, sweep.failed);
        if (tree) updater::remove_replaced_trees(*tree);
    });
}

// The sync scheduler's interval, starting at the stored period.
void register_sync_interval(DesktopApp& app, const Database& db) {
    app.state()->manage<cloud::IntervalChannel>(
        cloud::IntervalChannel::create(commands::settings::startup_sync_period_seconds(db)));
}

// The menu-bar look while any synchronisation runs. Registered before the
// icon exists: the look finds the icon when a run starts.
void register_sync_activity(DesktopApp& app) {
    std::weak_ptr<SharedState> state = app.state();
    app.state()->manage<cloud::sync::SyncActivity>(std::make_shared<cloud::sync::SyncActivity>([state](bool syncing) {
        if (auto shared = state.lock()) update_tray_icon(*shared, syncing);
    }));
}

// The folders and helper the preview commands use, and the desktop's
// default applications and file manager for opening and revealing.
void register_preview_places(DesktopApp& app) {
    app.state()->manage<commands::PreviewPlaces>(
        std::make_shared<commands::PreviewPlaces>(commands::default_preview_places()));
    app.state()->manage<commands::DesktopLauncher>(
        std::make_shared<commands::DesktopLauncher>(platform::desktop::system_launcher()));
}

// Content search over the desktop's index. Its registry of searchable
// sources lives in memory, so the stored local sources are registered again
// in a task of their own: the window does not wait for the desktop's index.
void register_search(DesktopApp& app, const Database& db) {
    auto provider =
        std::make_shared<search::tracker::TrackerProvider>(app.runtime(), search::tracker::AddedFolders(db));
    auto orchestrator = std::make_shared<search::orchestrator::SearchOrchestrator>(provider);
    app.state()->manage<search::orchestrator::SearchOrchestrator>(orchestrator);
    auto task = search::orchestrator::register_catalogued_sources(orchestrator, db, app.runtime());
    asio::co_spawn(app.runtime().executor(), std::move(task), asio::detached);
}

// A failed start is only logged: the switch stays on, and the user can turn
// the server on again from the preferences.
asio::awaitable<void> mcp_autostart_task(std::shared_ptr<mcp::server::McpServerState> server,
                                         mcp::tools::ToolServices services) {
    auto starting = commands::settings::apply_mcp_server_enabled(*server, std::move(services), true);
    auto started = co_await std::move(starting);
    if (!started) logger()->error("Failed to auto-start MCP server: {}", started.error());
}

// The MCP server's state for the switch; the server starts now when the
// switch is on, and otherwise an endpoint file left by a crash goes.
void register_mcp_server(DesktopApp& app, const Database& db) {
    auto server = std::make_shared<mcp::server::McpServerState>();
    app.state()->manage<mcp::server::McpServerState>(server);
    if (!commands::settings::read_mcp_server_enabled(db)) {
        mcp::server::remove_endpoint_file_at(mcp::server::endpoint_path(support::dirs::app_data_dir()));
        return;
    }
    auto services = commands::settings::mcp_services(
        db, app.runtime(), app.state()->find<search::orchestrator::SearchOrchestrator>(),
        *app.state()->find<commands::DesktopLauncher>(), app.state()->find<network::registry::ConnectorRegistry>());
    auto task = mcp_autostart_task(server, std::move(services));
    asio::co_spawn(app.runtime().executor(), std::move(task), asio::detached);
}

// The hotkey state is shared by start-up's registration and the preference's
// registrar, so both agree on which grab is current.
void register_hotkey_state(DesktopApp& app) {
    auto state = std::make_shared<global_shortcut::GlobalHotkeyState>();
    app.state()->manage<global_shortcut::GlobalHotkeyState>(state);
    std::shared_ptr<global_shortcut::GlobalShortcutRegistrar> registrar = std::make_shared<ShellShortcutRegistrar>(
        state, [&app] { shell::on_show_window_hotkey(app); }, shell::global_keys_grabbable());
    app.state()->manage<global_shortcut::GlobalShortcutRegistrar>(registrar);
}

// Builds the menu-bar icon and registers it, so the tooltip updater finds it.
support::Result<void> install_tray_icon(DesktopApp& app) {
    auto temp = TRY(platform::private_temp_dir());
    auto icon = TRY(TrayIcon::create(temp, shell::tray_menu(),
                                     [&app](std::string_view id) { shell::on_tray_menu_event(app, id); }));
    app.state()->manage<TrayIcon>(icon);
    return {};
}

// A failure here only costs the hotkey: it is logged and start-up goes on.
void install_hotkey(DesktopApp& app, const global_shortcut::GlobalHotkeyDef& def) {
    auto state = app.state()->find<global_shortcut::GlobalHotkeyState>();
    auto registered =
        global_shortcut::register_show_window_hotkey(*state, def, [&app] { shell::on_show_window_hotkey(app); });
    if (!registered) logger()->error("Failed to register global hotkey: {}", registered.error());
}

support::Result<void> install_application_menu(DesktopApp& app) {
    auto bar = shell::build_menu_bar(shell::application_menu(), app.window().window(), GTK_WIDGET(app.window().view()),
                                     [&app](std::string_view id) { shell::on_menu_event(app, id); });
    if (!bar) return std::unexpected(setup_error(bar.error()));
    app.window().set_menu_bar(*bar);
    return {};
}

} // namespace

support::Result<void> setup(DesktopApp& app) {
    auto db = TRY(open_catalogue(app));
    reset_interrupted_synchronisations(*db);
    start_catalogue_jobs(app, *db);
    register_operation_lock(app);
    register_indexing(app, *db);
    recover_interrupted_operations(app, db);
    remove_leftovers_of_earlier_runs(app);
    register_sync_interval(app, *db);
    register_remote_sync(app, db, !test_mode());
    register_sync_activity(app);
    auto hotkey = commands::settings::startup_global_hotkey(*db);
    register_search(app, *db);
    TRY(support::dirs::ensure_dir(support::dirs::app_data_dir()));
    register_preview_places(app);
    register_mcp_server(app, *db);
    register_hotkey_state(app);

    TRY(install_tray_icon(app));
    install_hotkey(app, hotkey);
    follow_desktop_color_scheme(app);
    TRY(install_application_menu(app));
    return {};
}

} // namespace quillmoor::shell
