/*
 * Builds the program's one window around a web view and keeps that view usable. build() makes the
 * web context, the view and the widgets, and connects their signals to this object or to the
 * addresses of its handler members, so a handler set later takes effect without reconnecting.
 * Navigation requests pass through a policy check that keeps the view on the program's own pages.
 * When the web process ends, m_restarts decides between loading the page again and showing the
 * stopped page, whose button leads back to the same load.
 */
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

// Both addresses also pass through on_decide_policy() when they are loaded, so is_own_page() has
// to accept the plain one and the one with the query; otherwise the view would refuse its own
// interface.
constexpr const char* INTERFACE_URI = "quillmoor://localhost/";
// The page loaded again after its web process ended: the flag lets it say so
// and keep the tabs it restores rather than start the program's day again.
constexpr const char* RELOADED_INTERFACE_URI = "quillmoor://localhost/?reloaded=1";

// The switch has no default: a reason outside the three listed falls through to the last return,
// so the log line gets a text in every case.
const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended on request";
    }
    return "for an unknown reason";
}

// Returns a reference the caller must drop. The context keeps its own reference to the data
// manager, so the local one is released at once. The schemes are registered before the context is
// handed to a view, because the first page already comes from a custom scheme.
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
    // Has to come first: a response decision is not a navigation decision, so the cast below would
    // be wrong for it. FALSE leaves the choice to WebKit's default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    // Only navigation within the view is let through here. A request for a new window goes on to
    // the opener check even for an own page, so no second view is ever made.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_own_page(target) || target == "about:blank"))
        return FALSE;
    // A clicked web link is handed to the desktop if opener_may_open() agrees, while a script that
    // sets the location to the same address is not a click and is only logged. In both cases the
    // view stays where it is, since the decision is ignored below.
    bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if ((clicked || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) && opener_may_open(target))
        g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
    else
        logger()->warn("refused navigation away from the interface");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// `data` is the address of m_close_handler, read at each request, so an unset handler is simply
// skipped. Returning TRUE stops GTK's default, which would destroy the window and the view in it.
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
    // GDK sends an extra GDK_2BUTTON_PRESS after the second of two quick presses. Only plain
    // presses are reported, so a double press moves two steps, not three; the extra event is still
    // swallowed.
    if (event->type == GDK_BUTTON_PRESS && *handler) (*handler)(*direction, event->x, event->y);
    return TRUE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer) {
    return navigation_of(event->button) ? TRUE : FALSE;
}

// WebKit asks for a view for the session to drive. The existing one is returned instead of a new
// one, which works because build() made it with "is-controlled-by-automation" set.
GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* window = static_cast<MainWindow*>(data);
    window->show_and_focus();
    return GTK_WIDGET(window->view());
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    // The session keeps its own reference to the info, so the local one is dropped after the call.
    // `data` is the MainWindow and is passed on to the view request.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Quillmoor");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

} // namespace

std::unique_ptr<MainWindow> MainWindow::create(const MainWindowOptions& options) {
    // build() hands out `this` and member addresses to signal handlers, so the object must stay at
    // one address: it is made on the heap and cannot be copied. std::make_unique could not reach
    // the private constructor.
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
    // The context and the automation flag can be set only at construction, hence g_object_new()
    // with properties. The view then holds the context, and the reference from make_context() is
    // dropped.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                          options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(context);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), &m_mouse_navigation);
    g_signal_connect(m_view, "button-release-event", G_CALLBACK(on_button_release), nullptr);
    auto on_terminated = +[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        static_cast<MainWindow*>(self)->on_page_ended(reason);
    };
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_terminated), this);
    // The lambda looks up m_window_drag at each step, so drags before a handler is set are ignored
    // and a handler may be replaced at any time.
    m_drop_target = WindowDropTarget::attach(GTK_WIDGET(m_view), [this](const WindowDrag& drag) {
        if (m_window_drag) m_window_drag(drag);
    });

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, "Quillmoor");
    gtk_window_set_default_size(m_window, 800, 600);
    gtk_widget_set_name(GTK_WIDGET(m_window), "main");
    // The box holds the menu bar at its start and the stack at its end. The stack holds the view
    // and the stopped page and shows one of them at a time, so swapping them leaves the menu bar
    // in place.
    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    m_stack = gtk_stack_new();
    gtk_stack_add_named(GTK_STACK(m_stack), GTK_WIDGET(m_view), "page");
    m_stopped_page = build_stopped_page();
    gtk_stack_add_named(GTK_STACK(m_stack), m_stopped_page, "stopped");
    gtk_box_pack_end(GTK_BOX(m_box), m_stack, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), m_box);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), &m_close_handler);
}

// The bar keeps its natural height and the stack takes the rest. As the stack is packed from the
// other end, the bar lands above it even though it is added later.
void MainWindow::set_menu_bar(GtkWidget* menu_bar) { gtk_box_pack_start(GTK_BOX(m_box), menu_bar, FALSE, FALSE, 0); }

// Shown in the view's place when the page keeps ending: the page is gone, so
// the message and its button are the window's own.
GtkWidget* MainWindow::build_stopped_page() {
    // The returned box has a floating reference, which the stack takes over in build();
    // m_stopped_page only points at it.
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(page, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(page, GTK_ALIGN_CENTER);
    GtkWidget* message = gtk_label_new("The window stopped working several times in a row.");
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_box_pack_start(GTK_BOX(page), message, FALSE, FALSE, 0);
    GtkWidget* reload = gtk_button_new_with_mnemonic("_Reload");
    gtk_widget_set_halign(reload, GTK_ALIGN_CENTER);
    auto on_reload = +[](GtkButton*, gpointer self) {
        auto* window = static_cast<MainWindow*>(self);
        logger()->info("reloading the page on request");
        // The earlier ends are forgotten before the load, so a reload by hand is not judged
        // together with the series that brought up this page.
        window->m_restarts.forget();
        window->reload_interface();
    };
    g_signal_connect(reload, "clicked", G_CALLBACK(on_reload), this);
    gtk_box_pack_start(GTK_BOX(page), reload, FALSE, FALSE, 0);
    return page;
}

// Whatever ended the web process (a renderer crash, the kernel's
// out-of-memory killer), the window would otherwise stay blank and deaf
// until the program is quit.
void MainWindow::on_page_ended(int reason) {
    const char* why = termination_text(static_cast<WebKitWebProcessTerminationReason>(reason));
    // note_end() is called once for each end, as it both records the end and gives the verdict.
    // False means too many ends in the time window: nothing is loaded until the user presses
    // Reload.
    if (!m_restarts.note_end(PageRestarts::Clock::now())) {
        logger()->error("the page's web process ended ({}), {} times within {} s: showing a Reload button instead", why,
                        PageRestarts::LIMIT, PageRestarts::WINDOW.count());
        // A stack can switch only to a child that is itself visible, and the window may not have
        // been shown yet, so the page is shown first. The focus then moves to the button, ready
        // for the keyboard.
        gtk_widget_show_all(m_stopped_page);
        gtk_stack_set_visible_child(GTK_STACK(m_stack), m_stopped_page);
        gtk_widget_child_focus(m_stopped_page, GTK_DIR_TAB_FORWARD);
        return;
    }
    logger()->error("the page's web process ended ({}): loading the page again", why);
    reload_interface();
}

void MainWindow::reload_interface() {
    // The view may be hidden behind the stopped page, so it is brought forward before it is given
    // the focus. After an automatic reload this changes nothing.
    gtk_stack_set_visible_child(GTK_STACK(m_stack), GTK_WIDGET(m_view));
    webkit_web_view_load_uri(m_view, RELOADED_INTERFACE_URI);
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void MainWindow::load_interface() { webkit_web_view_load_uri(m_view, INTERFACE_URI); }

void MainWindow::show_and_focus() {
    // Also marks the stopped page as visible, which is harmless to the display because the stack
    // still picks the one child it shows.
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
}

void MainWindow::unminimize_show_and_focus() {
    gtk_window_deiconify(m_window);
    show_and_focus();
}

// Goes through "delete-event" and so through on_delete(): the window is hidden and the close
// handler runs, but nothing is destroyed.
void MainWindow::request_close() { gtk_window_close(m_window); }

} // namespace quillmoor::shell
