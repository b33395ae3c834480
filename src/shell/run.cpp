#include "shell/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "mcp/server/endpoint.hpp"
#include "operations/local/partial_copy_mark.hpp"
#include "persistence/db/database.hpp"
#include "platform/log_file_sink.hpp"
#include "platform/single_instance.hpp"
#include "shell/catalogue_recovery.hpp"
#include "shell/desktop_app.hpp"
#include "shell/quit_signals.hpp"
#include "shell/startup.hpp"
#include "shell/startup_failure.hpp"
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

// The window is the only place a person who started the program from the
// desktop looks; the log and stderr keep the line as before.
int fail_start(const std::string& cause, GtkWindow* parent) {
    logger()->error("Failed to setup app: {}", cause);
    std::fprintf(stderr, "Failed to setup app: %s\n", cause.c_str());
    support::log::flush();
    shell::show_startup_failure(shell::describe_startup_failure(cause, support::dirs::catalogue_dir_path()), parent);
    return 1;
}

// A damaged catalogue, or one beside a log of another, is settled with the
// person before anything opens it.
support::Result<shell::CatalogueReady> settle_catalogue_before_opening() {
    auto dir = TRY(support::dirs::catalogue_dir());
    return shell::settle_catalogue(dir / persistence::store::CATALOGUE_FILE_NAME, shell::ask_in_dialog);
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
        if (gtk_init_check(&argc, &argv))
            shell::show_startup_failure({"Quillmoor is already running but does not answer", instance.message, "",
                                         "Wait a moment and start Quillmoor again. If it still does not answer, end "
                                         "the running Quillmoor (in the system monitor) and start it again."},
                                        nullptr);
        return 1;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Failed to setup app: no display to show the window on\n");
        return 1;
    }
    auto app = DesktopApp::create(read_options(argc, argv));
    if (!app) return fail_start(app.error().message, nullptr);
    auto settled = settle_catalogue_before_opening();
    if (!settled) return fail_start(settled.error().message, nullptr);
    if (*settled == shell::CatalogueReady::Quit) return 0;
    instance.primary->on_activate([&app = **app](const std::string& startup_id) { app.show_for_launch(startup_id); });
    // From here on a termination signal quits as the menu's Quit does.
    shell::QuitOnSignals quit_on_signals(**app);
    (*app)->open_window();
    if (auto ready = shell::setup(**app); !ready) return fail_start(ready.error().message, (*app)->window().window());
    gtk_main();
    // The server's listener and connections end with the process; its
    // endpoint file would otherwise name a process that is gone.
    mcp::server::remove_endpoint_file_at(mcp::server::endpoint_path(support::dirs::app_data_dir()));
    operations::local::clear_partial_copy_mark_if_idle();
    return 0;
}

} // namespace quillmoor
