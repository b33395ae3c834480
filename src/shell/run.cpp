#include "shell/run.hpp"

#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>

#include "shell/desktop_app.hpp"
#include "shell/hotkey.hpp"
#include "persistence/db/database.hpp"
#include "shell/tray_icon.hpp"
#include "shell/menus.hpp"
#include "shell/startup.hpp"
#include "platform/log_file_sink.hpp"
#include "platform/private_temp.hpp"
#include "support/dirs.hpp"
#include "support/log.hpp"

namespace quillmoor {

namespace {

auto logger() { return support::log::get("quillmoor_lib"); }

DesktopOptions read_options(int argc, char** argv) {
    DesktopOptions options;
    for (int i = 0; i < argc; ++i) {
        options.argv.emplace_back(argv[i]);
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }
    return options;
}

support::Error setup_error(std::string message) {
    return support::make_error(support::ErrorKind::Internal, std::move(message));
}

// Builds the menu-bar icon and registers it, so the tooltip updater finds it.
support::Result<void> install_tray_icon(DesktopApp& app) {
    auto temp = TRY(platform::private_temp_dir());
    auto icon = TRY(shell::TrayIcon::create(temp, shell::tray_menu(),
                                               [&app](std::string_view id) { shell::on_tray_menu_event(app, id); }));
    app.state()->manage<shell::TrayIcon>(icon);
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
    auto bar = shell::build_menu_bar(shell::application_menu(), app.window().window(),
                                        GTK_WIDGET(app.window().view()),
                                        [&app](std::string_view id) { shell::on_menu_event(app, id); });
    if (!bar) return std::unexpected(setup_error(bar.error()));
    app.window().set_menu_bar(*bar);
    return {};
}

// Start-up, on the main thread once the window exists. A failure ends start-up.
support::Result<void> setup(DesktopApp& app) {
    auto hotkey = TRY(open_shared_state(app));

    TRY(install_tray_icon(app));
    install_hotkey(app, hotkey);
    TRY(install_application_menu(app));
    return {};
}

} // namespace

int run(int argc, char** argv) {
    if (auto opened = platform::log::open_log_file(support::log::default_log_path()); !opened)
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    logger()->info("run: starting");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Failed to setup app: no display to show the window on\n");
        return 1;
    }
    auto app = DesktopApp::create(read_options(argc, argv));
    if (!app) {
        std::fprintf(stderr, "Failed to setup app: %s\n", app.error().message.c_str());
        return 1;
    }
    (*app)->open_window();
    if (auto ready = setup(**app); !ready) {
        logger()->error("Failed to setup app: {}", ready.error().message);
        std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().message.c_str());
        support::log::flush();
        return 1;
    }
    gtk_main();
    return 0;
}

int run_mcp_relay() {
    std::fprintf(stderr, "The MCP relay is not built yet.\n");
    return 1;
}

} // namespace quillmoor
