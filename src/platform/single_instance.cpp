/*
 * Makes one running process the holder of a D-Bus name and lets later launches hand their
 * activation to it. claim_instance connects, serves the Activate object, then asks for the name:
 * it ends as primary, or calls the current owner, whose on_method_call passes the startup id to
 * the handler. The State on the heap ties this together: it carries connection, registration and
 * name ownership from the claim into PrimaryInstance, and its destructor undoes them. When the bus
 * fails, the launch still becomes primary, only without the name and with a message saying why.
 */
#include "platform/single_instance.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

namespace quillmoor::platform::single_instance {

namespace {

constexpr const char* APPLICATION_INTERFACE = "org.freedesktop.Application";
// GDBus checks incoming calls against this description, so on_method_call can read the first
// argument as a{sv} without testing its type.
constexpr const char* INTERFACE_XML = "<node><interface name='org.freedesktop.Application'>"
                                      "<method name='Activate'><arg type='a{sv}' name='platform-data' direction='in'/>"
                                      "</method></interface></node>";

// RequestName's flags and answers, as the bus numbers them.
constexpr guint32 ALLOW_REPLACEMENT = 1, REPLACE_EXISTING = 2, DO_NOT_QUEUE = 4;
constexpr guint32 PRIMARY_OWNER = 1, ALREADY_OWNER = 4;

// An owner that goes while asked hands the name on within moments; these
// rounds cover that, not a program that keeps it.
constexpr int CLAIM_ROUNDS = 10;
// In microseconds. The first round does not wait, so ten rounds add nine pauses, 0.9 seconds in
// all besides the time the bus calls take.
constexpr gulong ROUND_PAUSE_US = 100'000;

// Consumes the error: the text is copied out before the GError is freed, so the caller must not
// touch it afterwards.
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Returns a reference the caller must drop, or null with `why` set. An explicit address gets a
// connection of its own; otherwise GIO hands out the session connection shared by the whole
// process.
GDBusConnection* connect(const ClaimOptions& options, std::string& why) {
    GError* error = nullptr;
    GDBusConnection* bus = nullptr;
    if (options.bus_address) {
        // The message bus flag makes GIO register with the bus, which assigns the unique name that
        // owns_name() compares against.
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        bus = g_dbus_connection_new_for_address_sync(options.bus_address->c_str(), flags, nullptr, nullptr, &error);
    } else {
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    }
    if (!bus) why = "no session bus: " + take_error(error);
    return bus;
}

} // namespace

struct PrimaryInstance::State {
    GDBusConnection* bus = nullptr; // none without a session bus
    // GIO's ids are never zero, so zero means that no object is registered.
    guint registration = 0;
    std::string bus_name;
    // Set once the bus grants the name and not cleared when another process takes it over;
    // PrimaryInstance::owns_name() asks the bus for the present owner.
    bool owns_name = false;
    OnActivate on_activate;

    ~State() {
        if (!bus) return;
        // The registration holds a raw pointer to this State, so it must end before the State is
        // freed.
        if (registration) g_dbus_connection_unregister_object(bus, registration);
        // Dropping our reference need not close a shared session connection, so the name is given
        // back explicitly.
        if (owns_name) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        }
        g_object_unref(bus);
    }
};

namespace {

using State = PrimaryInstance::State;

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (g_strcmp0(method, "Activate") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "Only Activate is served here");
        return;
    }
    GVariant* platform_data = g_variant_get_child_value(parameters, 0);
    const gchar* startup_id = nullptr;
    g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup_id);
    // The looked-up string points into platform_data, so it is copied before that is released. A
    // launch without a startup id yields an empty one.
    std::string id = startup_id ? startup_id : "";
    g_variant_unref(platform_data);
    // The reply goes out after the handler returns, so a slow handler uses up the caller's answer
    // timeout. With no handler set, the call is still answered.
    if (state->on_activate) state->on_activate(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable VTABLE = {on_method_call, nullptr, nullptr, {}};

// The object answers before the name is asked for, so that a launch which
// finds the name owned never meets an owner without it.
std::string register_application(State& state, const std::string& object_path) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACE_XML, &error);
    if (!node) return take_error(error);
    GDBusInterfaceInfo* interface = g_dbus_node_info_lookup_interface(node, APPLICATION_INTERFACE);
    state.registration =
        g_dbus_connection_register_object(state.bus, object_path.c_str(), interface, &VTABLE, &state, nullptr, &error);
    // The registration keeps its own reference to the interface description, so the parsed node
    // can go whether or not registering succeeded.
    g_dbus_node_info_unref(node);
    return state.registration ? std::string{} : take_error(error);
}

// RequestName's answer, or nothing with `why` set.
std::optional<guint32> request_name(GDBusConnection* bus, const std::string& name, bool take_over, std::string& why) {
    // Without queueing, an owned name is refused at once instead of being promised for later.
    // REPLACE_EXISTING succeeds only against an owner that itself allowed replacement, so a
    // take-over claim displaces only holders that asked with ALLOW_REPLACEMENT.
    guint32 flags = DO_NOT_QUEUE | (take_over ? ALLOW_REPLACEMENT | REPLACE_EXISTING : 0);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), flags), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        why = take_error(error);
        return std::nullopt;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer;
}

// The unique name of the name's owner; empty when it has none.
std::string owner_of(GDBusConnection* bus, const std::string& name) {
    // A failed call also gives an empty string, so callers cannot tell it from a name without an
    // owner.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return {};
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string out = owner ? owner : "";
    g_variant_unref(reply);
    return out;
}

// Answered and Unanswered end the claim; OwnerGone leads to another round.
enum class Asked { Answered, Unanswered, OwnerGone };

Asked activate_owner(GDBusConnection* bus, const InstanceName& name, const ClaimOptions& options, std::string& why) {
    GVariantBuilder data;
    g_variant_builder_init(&data, G_VARIANT_TYPE("a{sv}"));
    if (!options.startup_id.empty())
        g_variant_builder_add(&data, "{sv}", "desktop-startup-id", g_variant_new_string(options.startup_id.c_str()));
    // The call goes to the owner's unique name, not the well-known one, so it cannot reach a
    // successor, and the same string shows afterwards whether the owner changed.
    auto owner = owner_of(bus, name.bus_name);
    if (owner.empty()) {
        why = "its owner went away while asked";
        return Asked::OwnerGone;
    }
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, owner.c_str(), name.object_path.c_str(), APPLICATION_INTERFACE, "Activate",
                                    g_variant_new("(a{sv})", &data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                    options.answer_timeout_ms, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
        return Asked::Answered;
    }
    // The bus answers for an owner that disconnected; one still there let the call go unanswered.
    why = take_error(error);
    // An error reply from an owner that still holds the name counts as Unanswered, just like a
    // timeout.
    return owner_of(bus, name.bus_name) == owner ? Asked::Unanswered : Asked::OwnerGone;
}

Claim primary(std::unique_ptr<State> state, std::string message = {}) {
    Claim claim;
    claim.primary = std::make_unique<PrimaryInstance>(std::move(state));
    claim.message = std::move(message);
    return claim;
}

Claim ended(Claim::Outcome outcome, std::string message = {}) {
    Claim claim;
    claim.outcome = outcome;
    claim.message = std::move(message);
    return claim;
}

} // namespace

PrimaryInstance::PrimaryInstance(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Defaulted here, where State is complete, because the unique_ptr member needs its destructor.
PrimaryInstance::~PrimaryInstance() = default;

// Asked of the bus: an automated run's name can pass to a later one.
bool PrimaryInstance::owns_name() const {
    // owns_name is true only after a successful request, so the bus is not null when the second
    // half runs.
    return m_state->owns_name &&
           owner_of(m_state->bus, m_state->bus_name) == g_dbus_connection_get_unique_name(m_state->bus);
}

void PrimaryInstance::on_activate(OnActivate handler) { m_state->on_activate = std::move(handler); }

// Without a bus nothing can be checked, and the launch runs as GtkApplication
// does then. An owner that answers an error, or is gone by the time it is
// asked, was ending: the name is asked for again.
Claim claim_instance(const InstanceName& name, const ClaimOptions& options) {
    // Allocated before registering because GIO keeps the State's address; moving the unique_ptr
    // into PrimaryInstance leaves that address unchanged.
    auto state = std::make_unique<State>();
    state->bus_name = name.bus_name;
    std::string why;
    state->bus = connect(options, why);
    if (!state->bus) return primary(std::move(state), why);
    if (auto failed = register_application(*state, name.object_path); !failed.empty())
        return primary(std::move(state), "the application object could not be served: " + failed);
    for (int round = 0; round < CLAIM_ROUNDS; ++round) {
        if (round > 0) g_usleep(ROUND_PAUSE_US);
        auto answer = request_name(state->bus, name.bus_name, options.take_over, why);
        if (!answer) return primary(std::move(state), "the bus name could not be asked for: " + why);
        // ALREADY_OWNER means this very connection holds the name, which can happen on the shared
        // session connection.
        if (*answer == PRIMARY_OWNER || *answer == ALREADY_OWNER) {
            state->owns_name = true;
            return primary(std::move(state));
        }
        // A take-over claim never activates the holder: it runs as primary without the name.
        if (options.take_over)
            return primary(std::move(state),
                           fmt::format("{} is held by a program that is not automated", name.bus_name));
        switch (activate_owner(state->bus, name, options, why)) {
        // Returning here destroys the local State, which withdraws the object; owns_name is still
        // false, so no name is released.
        case Asked::Answered: return ended(Claim::Outcome::HandedOver);
        case Asked::Unanswered: return ended(Claim::Outcome::Unanswered, why);
        case Asked::OwnerGone: break;
        }
    }
    // Each round found an owner that was gone when asked; `why` holds the reason from the last
    // one.
    return ended(Claim::Outcome::Unanswered, why);
}

} // namespace quillmoor::platform::single_instance
