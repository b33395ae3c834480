/*
 * Lets the page start a drag of files out to other programs. The command checks its arguments,
 * takes the single drag slot in DragClaim, and has begin_session() start a GTK drag on the main
 * thread with the window as its source. From then on GTK's signals drive the Session: they supply
 * the file URIs, note a failure, and at the end report the outcome on the page's channel. The slot
 * is given back by on_end(), or by the command itself when the drag did not start.
 */
#include "shell/native_drag.hpp"

#include <cmath>
#include <limits>
#include <mutex>

#include <gtk/gtk.h>

#include "commands/command_registry.hpp"
#include "shell/main_thread.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::shell {

namespace {

auto logger() { return support::log::get("quillmoor_lib::commands::native_drag"); }

// Key under which begin_session() marks the drag's context and is_drag_out_context() finds the
// mark again.
constexpr const char* DRAG_OUT_MARK = "quillmoor-drag-out";
constexpr std::string_view CHANNEL_PREFIX = "quillmoor://channel/";

// Converting a double outside the target's range is undefined behaviour, so the limits are tested
// before the cast. Fractions are cut towards zero: -3.7 gives -3, 3e9 gives 2147483647, and NaN or
// infinity gives 0.
std::int32_t clamped(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// One session, alive from the start of the drag until its end is reported.
struct Session {
    // Holds a reference of its own, taken in begin_session() and dropped in on_end(), so the
    // source outlasts the drag.
    GtkWidget* source = nullptr;
    GtkWidget* view = nullptr; // the web view the gesture began in
    std::vector<std::string> uris;
    std::string channel;
    std::shared_ptr<events::EventEmitter> emitter;
    DragClaim* claim = nullptr;
    // Handler ids on `source`. They must be disconnected before the session is deleted, since the
    // window lives on and a later drag would call them with a dangling pointer.
    std::vector<gulong> signals;
    bool failed = false;
};

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
    auto* s = static_cast<Session*>(user);
    // GTK wants a null-terminated array of C strings. The pointers refer to the session's own
    // strings and the array is needed only during the call. A target may ask more than once, so
    // the session's list is left intact.
    std::vector<gchar*> uris;
    for (auto& uri : s->uris) uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer user) {
    // "drag-failed" comes before "drag-end", so the flag is already set when on_end() works out
    // the result.
    static_cast<Session*>(user)->failed = true;
    return FALSE; // let GTK slide the icon back
}

// Gives the position on the screen, not within the window, and 0, 0 when the display has no seat.
void pointer_position(double* x, double* y) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gint px = 0, py = 0;
    if (seat) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
    *x = px;
    *y = py;
}

// The drag's grab takes the button's release from the web view, which would
// go on believing the button held: it would scroll on towards the pointer
// and never see the next press. It is given a release of its own at once,
// away from every element.
void release_button_in(GtkWidget* view) {
    GdkWindow* window = view ? gtk_widget_get_window(view) : nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (!window || !seat) return;
    GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
    // The event owns a reference to its window, which gdk_event_free() drops, hence the extra one
    // taken here.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = -1;
    event->button.y = -1;
    event->button.button = 1;
    // As in a real release, the state still shows the button as held: it describes the moment just
    // before the event.
    event->button.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    // Handed straight to the widget, so the drag's grab cannot divert it.
    gtk_widget_event(view, event);
    gdk_event_free(event);
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer user) {
    auto* s = static_cast<Session*>(user);
    // Both signs must agree: a drag that failed counts as cancelled whatever the context says.
    bool dropped = !s->failed && gdk_drag_drop_succeeded(context);
    double x = 0, y = 0;
    pointer_position(&x, &y);
    // The order matters from here: the handlers go while the source is still referenced, and the
    // slot is freed before the message is sent, so a page that answers it with a new drag is not
    // refused.
    for (gulong id : s->signals) g_signal_handler_disconnect(s->source, id);
    s->claim->clear();
    logger()->info("native drag ended: {}", dropped ? "dropped" : "cancelled");
    (void)s->emitter->emit(s->channel, drag_end_message(dropped, x, y));
    g_object_unref(s->source);
    delete s;
}

// Asks the pointer for its present state. The request arrives as a command some time after the
// gesture, and the button may be up by then.
bool primary_button_held() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (!seat) return false;
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
    GdkModifierType mask = GdkModifierType(0);
    gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

// The image centred under the cursor; without one, the desktop's file icon.
void set_drag_icon(GdkDragContext* context, GdkPixbuf* image) {
    // Takes over the caller's reference to the image and drops it after use. The hot spot is half
    // the size: a 64 by 48 image is held at 32, 24.
    if (!image) return gtk_drag_set_icon_name(context, "text-x-generic", 16, 16);
    gtk_drag_set_icon_pixbuf(context, image, gdk_pixbuf_get_width(image) / 2, gdk_pixbuf_get_height(image) / 2);
    g_object_unref(image);
}

std::vector<std::string> file_uris(const std::vector<std::string>& paths) {
    std::vector<std::string> uris;
    for (const auto& path : paths) {
        // Gives null for a path that has no file URI, such as a relative one. Such a path is left
        // out, so the caller can tell by comparing the sizes.
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri) uris.emplace_back(uri);
        g_free(uri);
    }
    return uris;
}

// Main thread: checks the gesture, then begins the drag. Gives the failure text, or "" once it started.
std::string begin_session(GtkWindow* window, GtkWidget* view, const std::vector<std::string>& paths,
                          const std::string& icon, std::unique_ptr<Session> session) {
    // The checks come before anything is connected or begun, so these early returns leave nothing
    // to undo; the session is freed by its unique_ptr.
    if (!is_main_thread()) return "drag precondition check ran off the main thread";
    if (!primary_button_held()) return "the primary mouse button is no longer held";
    if (!window || !gtk_widget_get_window(GTK_WIDGET(window))) return "failed to start drag: unsupported window handle";
    GdkPixbuf* image = nullptr;
    if (!icon.empty()) {
        if (!g_file_test(icon.c_str(), G_FILE_TEST_IS_REGULAR)) return "failed to start drag: drag image not found";
        GError* error = nullptr;
        image = gdk_pixbuf_new_from_file(icon.c_str(), &error);
        if (!image) {
            std::string text =
                std::string("failed to start drag: ") + (error ? error->message : "unreadable drag image");
            g_clear_error(&error);
            return text;
        }
    }
    session->uris = file_uris(paths);
    // All or nothing: three paths of which one is relative give two URIs, and the drag is refused
    // rather than started with part of the files.
    if (session->uris.size() != paths.size()) {
        if (image) g_object_unref(image);
        return "failed to start drag: a path cannot be named as a file URI";
    }
    GtkWidget* source = GTK_WIDGET(g_object_ref(window));
    session->source = source;
    session->view = view;
    // From here the signal handlers use the session and on_end() deletes it, so the failure branch
    // below must free it by hand.
    Session* s = session.release();
    // Connected before the drag begins, so none of its signals can be missed.
    s->signals = {g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), s),
                  g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), s),
                  g_signal_connect(source, "drag-end", G_CALLBACK(on_end), s)};
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    // Only copying is offered, so a target cannot ask for a move. The 1 is the primary button, and
    // -1, -1 lets GTK take the starting point itself, as there is no event to read it from.
    GdkDragContext* context = gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (!context) {
        // No "drag-end" is counted on here, so this repeats the cleanup of on_end() without
        // sending a message; the command reports the failure and frees the slot.
        for (gulong id : s->signals) g_signal_handler_disconnect(source, id);
        g_object_unref(source);
        if (image) g_object_unref(image);
        delete s;
        return "failed to start drag: the system refused the drag";
    }
    g_object_set_data(G_OBJECT(context), DRAG_OUT_MARK, GINT_TO_POINTER(1));
    set_drag_icon(context, image);
    // Done only once the drag has begun: after a refusal the view must go on seeing the button as
    // held.
    release_button_in(view);
    return "";
}

} // namespace

std::optional<std::string> DragClaim::claim(Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    // An unfinished claim blocks others for 30 seconds: one taken at 0 s still refuses at 29 s and
    // is taken over at 30 s. This keeps a lost end report from blocking drags for good.
    if (m_since && now - *m_since < std::chrono::seconds(30))
        return std::string("a native drag session is already in flight");
    if (m_since) logger()->warn("taking over a native drag session that never reported an end");
    m_since = now;
    return std::nullopt;
}

// Runs on the main thread when a drag ends, while claim() may run elsewhere, hence the mutex.
// Clearing a free slot does nothing.
void DragClaim::clear() {
    std::lock_guard lock(m_mutex);
    m_since.reset();
}

std::optional<std::string> channel_event(const nlohmann::json& channel) {
    const nlohmann::json* name = &channel;
    if (channel.is_object() && channel.contains("event")) name = &channel["event"];
    if (!name->is_string()) return std::nullopt;
    auto text = name->get<std::string>();
    if (!text.starts_with(CHANNEL_PREFIX) || text.size() == CHANNEL_PREFIX.size()) return std::nullopt;
    if (!events::check_event_name(text)) return std::nullopt;
    return text;
}

// For a drop at 10.9, -3.2 the message is {"result":"dropped","cursorPos":{"x":10,"y":-3}}. The
// ordered type keeps "result" in front.
nlohmann::ordered_json drag_end_message(bool dropped, double x, double y) {
    nlohmann::ordered_json message;
    message["result"] = dropped ? "dropped" : "cancelled";
    message["cursorPos"] = {{"x", clamped(x)}, {"y", clamped(y)}};
    return message;
}

bool is_drag_out_context(void* context) {
    return context && g_object_get_data(G_OBJECT(context), DRAG_OUT_MARK) != nullptr;
}

namespace {

// A coroutine of its own with its inputs by value: the table's closure may
// not outlive the call.
asio::awaitable<CommandOutput> start_native_drag(CommandCall call, GtkWindow* window, GtkWidget* view,
                                                 std::shared_ptr<events::EventEmitter> emitter,
                                                 std::shared_ptr<DragClaim> claim) {
    // Every argument is checked before the slot is claimed, so a malformed call has nothing to
    // give back and cannot block a later drag.
    auto paths = call.arg<std::vector<std::string>>("paths");
    if (!paths) co_return std::unexpected(paths.error());
    auto icon = call.arg<std::string>("icon");
    if (!icon) co_return std::unexpected(icon.error());
    auto channel_arg = call.arg<nlohmann::json>("onEvent");
    if (!channel_arg) co_return std::unexpected(channel_arg.error());
    auto channel = channel_event(*channel_arg);
    if (!channel) co_return std::unexpected(call.invalid_args("onEvent", "not a channel"));
    if (paths->empty()) co_return std::unexpected(std::string("no paths to drag"));
    if (auto refused = claim->claim()) co_return std::unexpected(*refused);

    auto session = std::make_unique<Session>();
    session->channel = *channel;
    session->emitter = emitter;
    session->claim = claim.get();
    // Written on the main thread and read here only after the wait, which also keeps the locals
    // captured by reference alive for as long as they are used.
    std::string failure;
    // The wait is short: the main thread only checks the gesture and begins the drag.
    run_on_main_and_wait([&] { failure = begin_session(window, view, *paths, *icon, std::move(session)); });
    if (!failure.empty()) {
        // A drag that never began sends no end, so the slot is freed here; after a successful
        // start that is left to on_end().
        claim->clear();
        logger()->warn("native drag did not start: {}", failure);
        co_return std::unexpected(failure);
    }
    // Null means only that the drag has begun. How it ended arrives later on the channel.
    co_return nullptr;
}

} // namespace

void register_native_drag(CommandRegistry& registry, GtkWindow* window, GtkWidget* view,
                          std::shared_ptr<events::EventEmitter> emitter) {
    // One claim shared by all calls of the command, which is what limits the program to one drag
    // at a time.
    auto claim = std::make_shared<DragClaim>();
    registry.add_async("start_native_drag", [window, view, emitter, claim](CommandCall call) {
        return start_native_drag(std::move(call), window, view, emitter, claim);
    });
}

} // namespace quillmoor::shell
