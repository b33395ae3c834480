#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_registry.hpp"
#include "shell/app_actions.hpp"
#include "shell/bridge.hpp"
#include "shell/main_window.hpp"
#include "shell/webview_emitter.hpp"
#include "shell/window_state.hpp"
#include "support/runtime.hpp"

namespace quillmoor {

// Settings of one desktop run taken from the command line.
struct DesktopOptions {
    bool automation = false; // "--automation": a WebDriver session may drive the window
    std::vector<std::string> argv;
};

// The running desktop application: the runtime, the shared state and the
// command table, the window "main" with its bridge and event sink. It is the
// application handle start-up and the menu handlers work through.
class DesktopApp final : public AppActions {
public:
    static support::Result<std::unique_ptr<DesktopApp>> create(DesktopOptions options);
    ~DesktopApp() override;

    support::Runtime& runtime() { return *m_runtime; }
    CommandRegistry& registry() { return *m_registry; }
    std::shared_ptr<SharedState> state() { return m_state; }
    std::shared_ptr<events::EventEmitter> emitter() { return m_emitter; }
    shell::MainWindow& window() { return *m_window; }

    // Shows the window and starts loading the interface.
    void open_window();
    // Brings the window back for a later launch, which handed over to this
    // program; `startup_id` is that launch's startup-notification id.
    void show_for_launch(const std::string& startup_id);

    void emit_event(std::string_view name) override;
    void show_main_window() override;
    void focus_main_window() override;
    void unminimize_main_window() override;
    void close_main_window() override;
    void quit(int status) override;
    void restart();
    // Replaces the process with `executable`, given the same arguments;
    // returns only when that failed (logged), with the application still running.
    void restart_into(const std::string& executable);

private:
    DesktopApp() = default;
    support::Result<void> build(DesktopOptions options);
    void save_window_state();
    void seal_catalogue();

    DesktopOptions m_options;
    std::unique_ptr<support::Runtime> m_runtime;
    std::shared_ptr<SharedState> m_state;
    std::unique_ptr<CommandRegistry> m_registry;
    std::shared_ptr<shell::WebViewEmitter> m_emitter;
    std::unique_ptr<shell::MainWindow> m_window;
    std::unique_ptr<shell::WindowStateKeeper> m_window_state;
    std::unique_ptr<shell::Bridge> m_bridge;
};

} // namespace quillmoor
