#include "shell/main_window.hpp"

#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/acl.hpp"
#include "shell/bridge.hpp"
#include "shell/scheme_handler.hpp"
#include "support/log.hpp"

namespace quillmoor::shell {

namespace {

auto logger() { return support::log::get("quillmoor_lib::shell::window"); }

WebKitWebContext* make_context(const MainWindowOptions& options) {
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", options.web_data_dir.c_str(), "base-cache-directory",
                                        options.web_cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_schemes(context, options.asset_roots);
    return context;
}

// Everything but our own pages is refused; a clicked external link goes to
// the system's default handler instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_own_page(target) || target == "about:blank"))
        return FALSE;
    bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if ((clicked || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) && opener_may_open(target))
        g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
    else
        logger()->warn("refused navigation away from the interface");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    gtk_widget_hide(widget);
    auto* self = static_cast<std::function<void()>*>(data);
    if (*self) (*self)();
    return TRUE; // the window survives every close request
}

// X numbers the back and forward buttons 8 and 9; GDK passes them on as they are.
std::optional<MouseNavigation> navigation_of(guint button) {
    if (button == 8) return MouseNavigation::Back;
    if (button == 9) return MouseNavigation::Forward;
    return std::nullopt;
}

// The web view would report these buttons as primary-button presses, so both
// the press and its release stop here.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto direction = navigation_of(event->button);
    if (!direction) return FALSE;
    auto* handler = static_cast<MainWindow::MouseNavigationHandler*>(data);
    if (event->type == GDK_BUTTON_PRESS && *handler) (*handler)(*direction, event->x, event->y);
    return TRUE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer) {
    return navigation_of(event->button) ? TRUE : FALSE;
}

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* window = static_cast<MainWindow*>(data);
    window->show_and_focus();
    return GTK_WIDGET(window->view());
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Quillmoor");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

} // namespace

std::unique_ptr<MainWindow> MainWindow::create(const MainWindowOptions& options) {
    std::unique_ptr<MainWindow> window(new MainWindow());
    window->build(options);
    return window;
}

MainWindow::~MainWindow() = default;

void MainWindow::build(const MainWindowOptions& options) {
    WebKitWebContext* context = make_context(options);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                          options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(context);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), &m_mouse_navigation);
    g_signal_connect(m_view, "button-release-event", G_CALLBACK(on_button_release), nullptr);
    m_drop_target = WindowDropTarget::attach(GTK_WIDGET(m_view), [this](const WindowDrag& drag) {
        if (m_window_drag) m_window_drag(drag);
    });

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, "Quillmoor");
    gtk_window_set_default_size(m_window, 800, 600);
    gtk_widget_set_name(GTK_WIDGET(m_window), "main");
    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(m_box), GTK_WIDGET(m_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), m_box);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), &m_close_handler);
}

void MainWindow::set_menu_bar(GtkWidget* menu_bar) { gtk_box_pack_start(GTK_BOX(m_box), menu_bar, FALSE, FALSE, 0); }

void MainWindow::load_interface() { webkit_web_view_load_uri(m_view, "quillmoor://localhost/"); }

void MainWindow::show_and_focus() {
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
}

void MainWindow::unminimize_show_and_focus() {
    gtk_window_deiconify(m_window);
    show_and_focus();
}

void MainWindow::request_close() { gtk_window_close(m_window); }

} // namespace quillmoor::shell
