/*
 * Reads the desktop's colour scheme from the settings portal over D-Bus and reports later changes.
 * start begins an asynchronous connection; on_connected subscribes to changes and then sends the
 * first read. Replies and signals meet in deliver, failures in missing, and the flags in the
 * shared State decide whether the caller's functions still run. Answers arrive through GLib's main
 * loop, so one must be running.
 */
#include "platform/desktop_portal.hpp"

#include <gio/gio.h>

namespace quillmoor::platform::desktop_portal {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME_KEY = "color-scheme";

} // namespace

// Shared by the watch and every callback GLib holds, so that a reply or a
// signal arriving after the watch ended finds it ended instead of freed.
struct ColorSchemeWatch::State {
    OnScheme on_scheme;
    OnMissing on_missing;
    // Set when the watch is destroyed; deliver and missing test it before they call out.
    bool ended = false;
    // Set by the first scheme or the first failure. It silences missing from then on but not
    // deliver, so changes are still reported after a failed read.
    bool answered = false;
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* connection = nullptr;
    // 0 means not subscribed; GLib does not hand out 0 as an id.
    guint subscription = 0;

    // Runs when the last holder lets go, which may be a pending callback rather than the watch.
    ~State() {
        g_object_unref(cancellable);
        if (connection) g_object_unref(connection);
    }
};

namespace {

using State = ColorSchemeWatch::State;
using Shared = std::shared_ptr<State>;

// GLib's user data: one reference to the state, freed with the callback.
Shared* hold(const Shared& state) { return new Shared(state); }
// Frees the subscription's reference. The one-shot replies take theirs into a unique_ptr instead,
// so each hold is matched by one delete.
void release(gpointer data) { delete static_cast<Shared*>(data); }

// The value inside however many variants wrap it: Read adds one more than ReadOne.
GVariant* unwrap(GVariant* value) {
    // An extra reference lets the loop release each layer without touching the caller's value. The
    // caller must release the result.
    GVariant* inner = g_variant_ref(value);
    // A ReadOne reply takes one round and a Read reply two, while a plain number comes back
    // unchanged.
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    return inner;
}

void deliver(State& state, GVariant* value) {
    if (state.ended) return;
    GVariant* inner = unwrap(value);
    // g_variant_get_uint32 needs exactly this type, so any other value counts as no preference.
    auto scheme = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)
                      ? color_scheme_from_portal(g_variant_get_uint32(inner))
                      : ColorScheme::NoPreference;
    g_variant_unref(inner);
    // Set before the call, so the flag is already right if on_scheme ends the watch.
    state.answered = true;
    state.on_scheme(scheme);
}

void missing(State& state, const std::string& why) {
    // on_missing therefore runs at most once, and not after a scheme was delivered.
    if (state.ended || state.answered) return;
    state.answered = true;
    state.on_missing(why);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer data) {
    State& state = **static_cast<Shared*>(data);
    const char* space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The two strings point into parameters and must not be freed; value is a reference of our own
    // and must be.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    // The subscription already filters on the namespace, but its other keys arrive here too.
    if (g_strcmp0(space, APPEARANCE) == 0 && g_strcmp0(key, COLOR_SCHEME_KEY) == 0) deliver(state, value);
    g_variant_unref(value);
}

// Declared early because the reply handler and call_read call each other.
void call_read(const Shared& state, const char* method);

// ReadOne came with portal version 2; an older portal only has Read.
void on_read_reply(GObject* source, GAsyncResult* result, gpointer data, bool was_read_one) {
    // Takes over the reference made by hold, so every return frees it.
    std::unique_ptr<Shared> state(static_cast<Shared*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        GVariant* value = g_variant_get_child_value(reply, 0);
        deliver(**state, value);
        g_variant_unref(value);
        g_variant_unref(reply);
        return;
    }
    // Must be worked out before the error is freed.
    const bool unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    std::string why = error->message;
    g_error_free(error);
    // Only a ReadOne reply can lead to a second call, so the fallback cannot repeat. A cancelled
    // read goes on to missing, which stays silent once the watch has ended.
    if (was_read_one && unknown_method && !(*state)->ended) return call_read(*state, "Read");
    missing(**state, why);
}

void on_read_one_reply(GObject* source, GAsyncResult* result, gpointer data) {
    on_read_reply(source, result, data, true);
}
void on_plain_read_reply(GObject* source, GAsyncResult* result, gpointer data) {
    on_read_reply(source, result, data, false);
}

void call_read(const Shared& state, const char* method) {
    const bool read_one = g_strcmp0(method, "ReadOne") == 0;
    // GLib turns a reply of any shape but "(v)" into an error, so on_read_reply can take child 0
    // unchecked.
    g_dbus_connection_call(state->connection, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, method,
                           g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME_KEY), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, state->cancellable,
                           read_one ? on_read_one_reply : on_plain_read_reply, hold(state));
}

// Subscribed before the first read, so that no change falls between them.
void on_connected(GObject*, GAsyncResult* result, gpointer data, bool for_address) {
    std::unique_ptr<Shared> state(static_cast<Shared*>(data));
    GError* error = nullptr;
    // Each finish function has to match the call that started the connection.
    GDBusConnection* connection =
        for_address ? g_dbus_connection_new_for_address_finish(result, &error) : g_bus_get_finish(result, &error);
    if (!connection) {
        std::string why = error->message;
        g_error_free(error);
        return missing(**state, why);
    }
    // The destructor has already run in this case, so nothing would remove a subscription made
    // now.
    if ((*state)->ended) return g_object_unref(connection);
    (*state)->connection = connection;
    (*state)->subscription = g_dbus_connection_signal_subscribe(
        connection, PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged", PORTAL_PATH, APPEARANCE,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, hold(*state), release);
    call_read(*state, "ReadOne");
}

void on_session_bus(GObject* source, GAsyncResult* result, gpointer data) { on_connected(source, result, data, false); }
void on_address_bus(GObject* source, GAsyncResult* result, gpointer data) { on_connected(source, result, data, true); }

} // namespace

// 0 and unknown numbers such as 3 both mean no preference.
ColorScheme color_scheme_from_portal(std::uint32_t value) {
    if (value == 1) return ColorScheme::PreferDark;
    if (value == 2) return ColorScheme::PreferLight;
    return ColorScheme::NoPreference;
}

std::unique_ptr<ColorSchemeWatch> ColorSchemeWatch::start(OnScheme on_scheme, OnMissing on_missing,
                                                          std::optional<std::string> bus_address) {
    // Both functions are stored before the asynchronous call starts. The watch is returned before
    // any answer is known.
    auto state = std::make_shared<State>();
    state->on_scheme = std::move(on_scheme);
    state->on_missing = std::move(on_missing);
    if (bus_address) {
        // A connection made by address needs the second flag to introduce itself to the bus;
        // g_bus_get takes care of that itself.
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        g_dbus_connection_new_for_address(bus_address->c_str(), flags, nullptr, state->cancellable, on_address_bus,
                                          hold(state));
    } else {
        g_bus_get(G_BUS_TYPE_SESSION, state->cancellable, on_session_bus, hold(state));
    }
    return std::unique_ptr<ColorSchemeWatch>(new ColorSchemeWatch(state));
}

ColorSchemeWatch::~ColorSchemeWatch() {
    // Set first, so that replies caused by the cancellation already find the watch ended.
    m_state->ended = true;
    g_cancellable_cancel(m_state->cancellable);
    // The subscription holds a reference to the state, and the state holds the connection. Without
    // this call they would keep each other alive.
    if (m_state->subscription) g_dbus_connection_signal_unsubscribe(m_state->connection, m_state->subscription);
}

} // namespace quillmoor::platform::desktop_portal
