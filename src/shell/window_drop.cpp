#include "shell/window_drop.hpp"

#include <gtk/gtk.h>

#include "shell/native_drag.hpp"
#include "shell/uri_list.hpp"

namespace quillmoor::shell {

// The drag of another program that the window follows now. GTK sends no
// "enter": the first motion of a context starts it, and the paths are asked
// for then, so Enter waits for them. GTK sends drag-leave just before
// drag-drop as well, so a leave is reported from an idle callback that a
// drop cancels.
struct WindowDropTarget::Session {
    GtkWidget* view = nullptr;
    WindowDragHandler handler;
    std::vector<gulong> signals;
    GdkDragContext* context = nullptr; // referenced while followed
    bool fetched = false;              // the paths have arrived
    bool entered = false;              // Enter was reported
    bool dropping = false;
    double x = 0, y = 0;
    guint pending_leave = 0;

    void follow(GdkDragContext* next) {
        forget();
        context = GDK_DRAG_CONTEXT(g_object_ref(next));
    }

    void forget() {
        if (pending_leave) g_source_remove(pending_leave);
        pending_leave = 0;
        if (context) g_object_unref(context);
        context = nullptr;
        fetched = entered = dropping = false;
    }

    void report(WindowDrag::Kind kind, std::vector<std::string> paths = {}) {
        if (handler) handler(WindowDrag{kind, std::move(paths), x, y});
    }

    // Widget coordinates as the window's, so the menu bar above the view counts.
    void place(gint widget_x, gint widget_y) {
        gint wx = widget_x, wy = widget_y;
        gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), widget_x, widget_y, &wx, &wy);
        x = wx;
        y = wy;
    }
};

namespace {

using Session = WindowDropTarget::Session;

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Drags of this process are the web view's own (a row dragged in the page),
// except our drag-out of files, which comes back like another program's.
bool from_other_program(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) && !is_drag_out_context(context)) return false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
}

GdkDragAction copy_if_offered(GdkDragContext* context) {
    return (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) ? GDK_ACTION_COPY : GdkDragAction(0);
}

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* s = static_cast<Session*>(data);
    if (context != s->context) {
        if (!from_other_program(context)) return FALSE;
        s->follow(context);
        s->place(x, y);
        gtk_drag_get_data(view, context, uri_list_atom(), time);
        gdk_drag_status(context, GdkDragAction(0), time);
        return TRUE;
    }
    if (s->pending_leave) g_source_remove(s->pending_leave);
    s->pending_leave = 0;
    s->place(x, y);
    if (s->entered) s->report(WindowDrag::Kind::Over);
    gdk_drag_status(context, s->entered ? copy_if_offered(context) : GdkDragAction(0), time);
    return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    auto* s = static_cast<Session*>(data);
    if (context != s->context) return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    const guchar* bytes = gtk_selection_data_get_data(selection);
    gint length = gtk_selection_data_get_length(selection);
    auto paths =
        bytes && length > 0
            ? local_paths_from_uri_list({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)})
            : std::vector<std::string>{};
    s->fetched = true;
    if (s->dropping) {
        bool accepted = !paths.empty();
        if (accepted)
            s->report(WindowDrag::Kind::Drop, std::move(paths));
        else if (s->entered)
            s->report(WindowDrag::Kind::Leave);
        gtk_drag_finish(context, accepted, FALSE, time);
        s->forget();
        return;
    }
    if (paths.empty()) return gdk_drag_status(context, GdkDragAction(0), time);
    s->entered = true;
    s->report(WindowDrag::Kind::Enter, std::move(paths));
    gdk_drag_status(context, copy_if_offered(context), time);
}

gboolean report_leave(gpointer data) {
    auto* s = static_cast<Session*>(data);
    s->pending_leave = 0;
    if (s->entered) s->report(WindowDrag::Kind::Leave);
    s->forget();
    return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
    auto* s = static_cast<Session*>(data);
    if (context != s->context) return;
    g_signal_stop_emission_by_name(view, "drag-leave");
    if (!s->pending_leave) s->pending_leave = g_idle_add(report_leave, s);
}

// The paths are asked for again: what the source offers at the drop counts.
gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* s = static_cast<Session*>(data);
    if (context != s->context) return FALSE;
    if (s->pending_leave) g_source_remove(s->pending_leave);
    s->pending_leave = 0;
    s->place(x, y);
    if (s->fetched && !s->entered) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        s->forget();
        return TRUE;
    }
    s->dropping = true;
    // A drop before the first answer waits for that one; a second request
    // would answer a context we no longer follow.
    if (s->fetched) gtk_drag_get_data(view, context, uri_list_atom(), time);
    return TRUE;
}

} // namespace

// Connected before the web view's own handlers, so a drag we take never
// reaches them and one we leave reaches them unchanged.
std::unique_ptr<WindowDropTarget> WindowDropTarget::attach(GtkWidget* view, WindowDragHandler handler) {
    std::unique_ptr<WindowDropTarget> target(new WindowDropTarget());
    target->m_session = std::make_unique<Session>();
    Session* s = target->m_session.get();
    s->view = view;
    s->handler = std::move(handler);
    s->signals = {g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), s),
                  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), s),
                  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), s),
                  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), s)};
    return target;
}

WindowDropTarget::~WindowDropTarget() {
    for (gulong id : m_session->signals) g_signal_handler_disconnect(m_session->view, id);
    m_session->forget();
}

} // namespace quillmoor::shell
