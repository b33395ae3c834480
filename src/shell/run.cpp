#include "shell/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "mcp/server/endpoint.hpp"
#include "operations/local/partial_copy_mark.hpp"
#include "platform/log_file_sink.hpp"
#include "platform/single_instance.hpp"
#include "shell/desktop_app.hpp"
#include "shell/quit_signals.hpp"
#include "shell/startup.hpp"
#include "shell/web_rendering.hpp"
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

namespace instance = platform::single_instance;

// One program per user: a launch while one runs shows that one's window and
// ends, so that one program indexes, watches and announces the catalogue.
// A WebDriver session needs the very process it started, so an automated run
// never hands over. Asked before GTK starts, which takes the launcher's
// startup id out of the environment.
instance::Claim claim_this_instance(bool automation) {
    instance::ClaimOptions options;
    options.take_over = automation;
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) options.startup_id = id;
    auto claim = instance::claim_instance({support::dirs::APP_ID, "/com/quillmoor"}, options);
    if (claim.primary && !claim.primary->owns_name())
        logger()->warn("run: going on without the one-program check: {}", claim.message);
    return claim;
}

} // namespace

int run(int argc, char** argv) {
    if (auto opened = platform::log::open_log_file(support::log::default_log_path()); !opened)
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    logger()->info("run: starting");
    shell::choose_web_rendering();
    auto instance = claim_this_instance(read_options(argc, argv).automation);
    if (instance.outcome == instance::Claim::Outcome::HandedOver) {
        logger()->info("run: Quillmoor is already running; its window was shown");
        support::log::flush();
        return 0;
    }
    if (instance.outcome == instance::Claim::Outcome::Unanswered) {
        // Starting anyway would make two programs of one catalogue.
        auto text =
            fmt::format("Quillmoor is already running but did not answer ({}); this launch ends", instance.message);
        logger()->error("{}", text);
        std::fprintf(stderr, "%s\n", text.c_str());
        support::log::flush();
        return 1;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Failed to setup app: no display to show the window on\n");
        return 1;
    }
    auto app = DesktopApp::create(read_options(argc, argv));
    if (!app) {
        std::fprintf(stderr, "Failed to setup app: %s\n", app.error().message.c_str());
        return 1;
    }
    instance.primary->on_activate([&app = **app](const std::string& startup_id) { app.show_for_launch(startup_id); });
    // From here on a termination signal quits as the menu's Quit does.
    shell::QuitOnSignals quit_on_signals(**app);
    (*app)->open_window();
    if (auto ready = shell::setup(**app); !ready) {
        logger()->error("Failed to setup app: {}", ready.error().message);
        std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().message.c_str());
        support::log::flush();
        return 1;
    }
    gtk_main();
    // The server's listener and connections end with the process; its
    // endpoint file would otherwise name a process that is gone.
    mcp::server::remove_endpoint_file_at(mcp::server::endpoint_path(support::dirs::app_data_dir()));
    operations::local::clear_partial_copy_mark_if_idle();
    return 0;
}

} // namespace quillmoor
