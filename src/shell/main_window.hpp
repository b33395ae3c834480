#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "shell/local_assets.hpp"
#include "shell/page_restarts.hpp"
#include "shell/window_drop.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quillmoor::shell {

// The mouse's extra buttons that move through the history.
enum class MouseNavigation { Back, Forward };

// How the main window is made.
struct MainWindowOptions {
    bool automation = false;            // allow a WebDriver session to drive the view
    std::filesystem::path web_data_dir; // the web view's storage (local storage and the like)
    std::filesystem::path web_cache_dir;
    std::shared_ptr<LocalAssetRoots> asset_roots;
};

// The window "main": a GTK window holding the in-window menu bar above the
// web view that shows the embedded interface. It lives for the whole process;
// a close request only hides it. When the page's web process ends the page
// is loaded again, told that it was; when it keeps ending, a plain message
// with a Reload button takes the view's place.
class MainWindow {
public:
    static std::unique_ptr<MainWindow> create(const MainWindowOptions& options);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return m_window; }
    WebKitWebView* view() const { return m_view; }

    // Called on every close request, after the window has hidden itself.
    void on_close_requested(std::function<void()> handler) { m_close_handler = std::move(handler); }
    // Called for a press of the back or forward mouse button over the web view,
    // with the pointer's position in the view; the view never sees the press.
    using MouseNavigationHandler = std::function<void(MouseNavigation, double x, double y)>;
    void on_mouse_navigation(MouseNavigationHandler handler) { m_mouse_navigation = std::move(handler); }
    // Called for each step of a drag of files from another program over the window.
    void on_window_drag(WindowDragHandler handler) { m_window_drag = std::move(handler); }
    // Places the application menu bar above the web view.
    void set_menu_bar(GtkWidget* menu_bar);
    // Starts loading the interface's entry page.
    void load_interface();

    void show_and_focus();
    void unminimize_show_and_focus();
    // Asks the window to close, exactly as its close button does.
    void request_close();

private:
    MainWindow() = default;
    void build(const MainWindowOptions& options);
    GtkWidget* build_stopped_page();
    void on_page_ended(int reason);
    void reload_interface();

    GtkWindow* m_window = nullptr;
    GtkWidget* m_box = nullptr;
    GtkWidget* m_stack = nullptr;
    GtkWidget* m_stopped_page = nullptr;
    WebKitWebView* m_view = nullptr;
    PageRestarts m_restarts;
    std::function<void()> m_close_handler;
    MouseNavigationHandler m_mouse_navigation;
    WindowDragHandler m_window_drag;
    std::unique_ptr<WindowDropTarget> m_drop_target;
};

} // namespace quillmoor::shell
