/*
 * Finds out over D-Bus, with blocking calls, whether the files miner can be used. miner_health
 * pings the miner first; only when that fails does it ask the bus itself whether the name has an
 * owner or could be started. That second question separates a miner that is silent from one that
 * is absent. No state is kept between calls.
 */
#include "search/tracker/miner_health.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "search/tracker/gobject_ref.hpp"

namespace quillmoor::search::tracker {

namespace {

using provider::ProviderStatus;

// The limit holds for each call by itself, and miner_health makes up to three calls in a row.
constexpr int CALL_TIMEOUT_MS = 5000;

// Returns the reply, which the caller must unref, or null on failure, in which case the reason is
// dropped. A floating `arguments` is consumed by the call.
GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    GErrorPtr owned(error);
    return reply;
}

// Running under its name (though not answering), or startable by the bus.
bool miner_installed(GDBusConnection* bus) {
    // A failed question counts as "no owner" and falls through to the list of startable names.
    if (GVariant* owned = call_bus(bus, "NameHasOwner", g_variant_new("(s)", MINER_BUS_NAME))) {
        gboolean has_owner = FALSE;
        g_variant_get(owned, "(b)", &has_owner);
        g_variant_unref(owned);
        if (has_owner) return true;
    }
    GVariant* reply = call_bus(bus, "ListActivatableNames", nullptr);
    if (!reply) return false;
    bool found = false;
    GVariantIter* names = nullptr;
    const gchar* name = nullptr;
    // The "&s" format lends pointers into `reply` instead of copying, so the reply is released
    // only after the loop.
    g_variant_get(reply, "(as)", &names);
    while (g_variant_iter_next(names, "&s", &name)) found = found || std::string_view(name) == MINER_BUS_NAME;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

} // namespace

// The miner answers a ping only while it runs; NO_AUTO_START keeps the question from starting it.
bool miner_answers(GDBusConnection* bus, std::string& why_not) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, MINER_BUS_NAME, MINER_OBJECT_PATH, "org.freedesktop.DBus.Peer",
                                                  "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  CALL_TIMEOUT_MS, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
        return true;
    }
    GErrorPtr owned(error);
    // The message is copied into `why_not` before `owned` frees the error at the end of the scope.
    why_not = error ? error->message : "no answer";
    return false;
}

ProviderStatus miner_health(GDBusConnection* bus) {
    std::string why_not;
    if (miner_answers(bus, why_not)) return ProviderStatus::ready();
    // Reached only after a failed ping, so a name with an owner here means a miner that runs
    // without answering.
    if (miner_installed(bus))
        return ProviderStatus::degraded(
            fmt::format("Tracker's files miner (tracker-miner-fs-3) is not answering on the session bus: {}", why_not));
    return ProviderStatus::unavailable(
        "Tracker's files miner (tracker-miner-fs-3) is not installed, so file contents cannot be searched");
}

} // namespace quillmoor::search::tracker
