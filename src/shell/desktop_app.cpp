#include "shell/desktop_app.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "commands/register_all.hpp"
#include "mcp/server/endpoint.hpp"
#include "persistence/db/database.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys.hpp"
#include "shell/asset_scope.hpp"
#include "shell/late_answers.hpp"
#include "shell/main_thread.hpp"
#include "shell/native_drag.hpp"
#include "shell/shim.hpp"
#include "support/dirs.hpp"
#include "support/log.hpp"
#include "updater/relaunch.hpp"

namespace quillmoor {

namespace {

auto logger() { return support::log::get("quillmoor_lib"); }

shell::MainWindowOptions window_options(bool automation, std::shared_ptr<shell::LocalAssetRoots> roots) {
    return {automation, support::dirs::app_data_dir() / "webview",
            std::filesystem::path(g_get_user_cache_dir()) / support::dirs::APP_ID, std::move(roots)};
}

// Downloads, staging folders and archive members copied out for opening live
// only as long as the application: all of them are in this run's folder.
void remove_run_temporaries() { platform::remove_private_temp_dirs(); }

// The process ends without stopping the MCP server, so its endpoint file
// would go on announcing a server nobody answers for.
void remove_mcp_endpoint_file() {
    mcp::server::remove_endpoint_file_at(mcp::server::endpoint_path(support::dirs::app_data_dir()));
}

// The page's name and payload for one step of a drag from another program.
std::pair<const char*, nlohmann::ordered_json> window_drag_event(const shell::WindowDrag& drag) {
    using Kind = shell::WindowDrag::Kind;
    nlohmann::ordered_json position{{"x", drag.x}, {"y", drag.y}};
    switch (drag.kind) {
    case Kind::Enter: return {shell::DRAG_ENTER_EVENT, {{"paths", drag.paths}, {"position", position}}};
    case Kind::Over: return {shell::DRAG_OVER_EVENT, {{"position", position}}};
    case Kind::Drop: return {shell::DRAG_DROP_EVENT, {{"paths", drag.paths}, {"position", position}}};
    case Kind::Leave: break;
    }
    return {shell::DRAG_LEAVE_EVENT, nullptr};
}

} // namespace

support::Result<std::unique_ptr<DesktopApp>> DesktopApp::create(DesktopOptions options) {
    std::unique_ptr<DesktopApp> app(new DesktopApp());
    TRY(app->build(std::move(options)));
    return app;
}

DesktopApp::~DesktopApp() = default;

support::Result<void> DesktopApp::build(DesktopOptions options) {
    m_options = std::move(options);
    unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    m_runtime = std::make_unique<support::Runtime>(cores, cores);
    m_state = std::make_shared<SharedState>();
    m_registry = std::make_unique<CommandRegistry>(*m_runtime, m_state);
    commands::register_all_commands(*m_registry);
    shell::register_late_answer_command(*m_registry);

    auto roots = shell::initial_asset_roots();
    m_state->manage<shell::LocalAssetRoots>(roots);
    m_emitter = std::make_shared<shell::WebViewEmitter>();
    m_state->manage<events::EventEmitter>(m_emitter);
    // The application lives until the process ends, so the handle owns nothing.
    m_state->manage<AppActions>(std::shared_ptr<AppActions>(this, [](AppActions*) {}));
    // An installed update starts its own executable; window state is saved on the main thread first.
    auto relaunch = [this](const std::string& executable) {
        shell::run_on_main_and_wait([this, &executable] { restart_into(executable); });
    };
    m_state->manage<updater::Relauncher>(std::make_shared<updater::Relauncher>(updater::Relauncher{relaunch}));

    m_window = shell::MainWindow::create(window_options(m_options.automation, roots));
    m_emitter->attach(m_window->view());
    m_window_state =
        std::make_unique<shell::WindowStateKeeper>(support::dirs::app_config_dir() / shell::WINDOW_STATE_FILE, "main");
    m_window_state->restore_and_track(m_window->window());
    m_window->on_close_requested([this] {
        emit_event(shell::CLOSE_REQUESTED_EVENT);
        save_window_state();
    });
    m_window->on_mouse_navigation([this](shell::MouseNavigation direction, double x, double y) {
        nlohmann::ordered_json payload{
            {"direction", direction == shell::MouseNavigation::Back ? "back" : "forward"}, {"x", x}, {"y", y}};
        (void)m_emitter->emit(shell::MOUSE_NAVIGATION_EVENT, payload);
    });
    m_window->on_window_drag([this](const shell::WindowDrag& drag) {
        auto [name, payload] = window_drag_event(drag);
        (void)m_emitter->emit(name, payload);
    });

    shell::register_native_drag(*m_registry, m_window->window(), GTK_WIDGET(m_window->view()), m_emitter);

    shell::PluginHost host{m_window->window(), m_emitter.get(), [this](int status) { quit(status); },
                           [this] { restart(); }};
    m_bridge = std::make_unique<shell::Bridge>(m_window->view(), *m_registry, shell::all_plugin_commands(), host);
    m_bridge->install();
    return {};
}

void DesktopApp::open_window() {
    m_window->load_interface();
    m_window->show_and_focus();
}

// As the show-window hotkey brings it; the launch's startup id lets the
// window manager give it the focus the launch was meant to have.
void DesktopApp::show_for_launch(const std::string& startup_id) {
    if (!startup_id.empty()) gtk_window_set_startup_id(m_window->window(), startup_id.c_str());
    unminimize_main_window();
    show_main_window();
    focus_main_window();
}

void DesktopApp::emit_event(std::string_view name) { (void)m_emitter->emit(name, nullptr); }

void DesktopApp::show_main_window() { gtk_widget_show_all(GTK_WIDGET(m_window->window())); }

void DesktopApp::focus_main_window() { gtk_window_present(m_window->window()); }

void DesktopApp::unminimize_main_window() { gtk_window_deiconify(m_window->window()); }

void DesktopApp::close_main_window() { m_window->request_close(); }

void DesktopApp::save_window_state() {
    if (auto saved = m_window_state->save(); !saved) logger()->warn("{}", saved.error().message);
}

// The catalogue's writer is taken for good and its log noted as left, so
// the next start can tell it from a log of another catalogue.
void DesktopApp::seal_catalogue() {
    if (auto db = m_state->find<persistence::store::Database>()) db->seal_for_exit(std::chrono::seconds(3));
}

// Background work ends with the process; nothing is joined or awaited.
void DesktopApp::quit(int status) {
    seal_catalogue();
    save_window_state();
    remove_run_temporaries();
    remove_mcp_endpoint_file();
    support::log::flush();
    std::_Exit(status);
}

void DesktopApp::restart() {
    restart_into("/proc/self/exe");
    std::_Exit(1);
}

// The catalogue stays unsealed: a failed exec leaves this process running.
void DesktopApp::restart_into(const std::string& executable) {
    save_window_state();
    remove_run_temporaries();
    remove_mcp_endpoint_file();
    support::log::flush();
    std::vector<char*> args;
    for (auto& arg : m_options.argv) args.push_back(arg.data());
    args.push_back(nullptr);
    auto failed = platform::sys::exec_program(executable.c_str(), args.data());
    logger()->error("{}", failed.message);
}

} // namespace quillmoor
