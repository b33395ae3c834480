/*
 * Opens the database and builds the objects the rest of the application looks up in the app's
 * state, then returns the hotkey definition read from the settings. Background work on the
 * database starts first, next come the settings and the data folder, and registration is last.
 * Both failure exits lie before the first registration, so an error leaves none of these objects
 * in the app's state.
 */
#include "startup_state.hpp"

#include <cstdlib>

#include "asset_scope.hpp"
#include "cloud/interval_channel.hpp"
#include "commands/settings_startup.hpp"
#include "desktop_app.hpp"
#include "indexer/task_manager.hpp"
#include "persistence/deferred_migrations.hpp"
#include "persistence/maintenance_task.hpp"
#include "persistence/source_removal.hpp"
#include "persistence/store.hpp"
#include "shell_menus.hpp"
#include "shell_shortcut_registrar.hpp"
#include "support/dirs.hpp"

namespace quillmoor {

namespace {

// Test mode: the variable is present, whatever its value (empty included).
bool test_mode() { return std::getenv("QUILLMOOR_E2E") != nullptr; }

// Wraps a lower layer's text unchanged as an Internal error, with errno_code left at 0.
support::Error setup_error(std::string message) {
    return support::make_error(support::ErrorKind::Internal, std::move(message));
}

// The hotkey state is shared by start-up's registration and the preference's
// registrar, so both agree on which grab is current.
void register_hotkey_state(DesktopApp& app) {
    auto state = std::make_shared<global_shortcut::GlobalHotkeyState>();
    app.state()->manage<global_shortcut::GlobalHotkeyState>(state);
    // Held as the base type because lookups go by the interface. The callback keeps a reference to
    // `app`, so `app` must outlive the registrar.
    std::shared_ptr<global_shortcut::GlobalShortcutRegistrar> registrar =
        std::make_shared<shell::ShellShortcutRegistrar>(state, [&app] { shell::on_show_window_hotkey(app); });
    app.state()->manage<global_shortcut::GlobalShortcutRegistrar>(registrar);
}

} // namespace

support::Result<global_shortcut::GlobalHotkeyDef> open_shared_state(DesktopApp& app) {
    auto opened = persistence::store::Database::open_default();
    if (!opened) return std::unexpected(setup_error(opened.error().display()));
    auto db = std::make_shared<persistence::store::Database>(std::move(*opened));
    // Comes before the settings are read below, so that in test mode they are read from a database
    // already marked.
    if (test_mode()) commands::settings::mark_first_run_completed_for_test_mode(*db);
    persistence::deferred::start_deferred_migrations(*db, app.emitter());
    persistence::reclaim::resume_source_removals(*db, app.emitter());
    persistence::maintenance::spawn_periodic_maintenance(app.runtime(), *db);

    auto task_manager = std::make_shared<indexer::task_manager::IndexingTaskManager>();
    auto interval = cloud::IntervalChannel::create(commands::settings::startup_sync_period_seconds(*db));
    auto hotkey = commands::settings::startup_global_hotkey(*db);
    TRY(support::dirs::ensure_dir(support::dirs::app_data_dir()));

    app.state()->manage<persistence::store::Database>(db);
    // Dereferences the lookup unchecked: LocalAssetRoots must already be in the app's state when
    // this function is called.
    follow_source_roots(*app.state()->find<platform::LocalAssetRoots>(), db);
    app.state()->manage<indexer::task_manager::IndexingTaskManager>(task_manager);
    app.state()->manage<cloud::IntervalChannel>(interval);
    register_hotkey_state(app);
    return hotkey;
}

} // namespace quillmoor
