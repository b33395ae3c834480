/*
 * Hands files and addresses to the desktop: GIO starts default applications, and a D-Bus call asks
 * the file manager to show a file. Paths go through file_uri first, and system_launcher bundles
 * the two path functions for callers. The D-Bus work is synchronous and blocks the calling thread.
 */
#include "platform/desktop_open.hpp"

#include <filesystem>

#include <gio/gio.h>

namespace quillmoor::platform::desktop {

namespace {

// Limits how long the calling thread waits for the file manager's reply.
constexpr int SHOW_ITEMS_TIMEOUT_MS = 5000;

// Takes ownership of the error, so callers must not use it afterwards.
support::Error gio_error(GError* error) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return support::make_error(support::ErrorKind::Io, std::move(message));
}

} // namespace

support::Result<void> open_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    return std::unexpected(gio_error(error));
}

namespace {

support::Result<void> show_items(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return std::unexpected(gio_error(error));
    const char* uris[] = {uri.c_str(), nullptr};
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, SHOW_ITEMS_TIMEOUT_MS, nullptr, &error);
    g_object_unref(bus);
    if (!reply) return std::unexpected(gio_error(error));
    g_variant_unref(reply);
    return {};
}

} // namespace

std::string file_uri(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    // GLib refuses a relative path here; a failed conversion returns null and gives an empty
    // string.
    gchar* uri = g_filename_to_uri((ec ? std::filesystem::path(path) : absolute).c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

support::Result<void> open_with_default_app(const std::string& path) { return open_uri(file_uri(path)); }

support::Result<void> reveal_in_file_manager(const std::string& path) {
    // Any failure, a timeout included, drops the error and opens the folder: /tmp/a for
    // /tmp/a/b.txt.
    if (show_items(file_uri(path))) return {};
    return open_uri(file_uri(std::filesystem::absolute(path).parent_path().string()));
}

Launcher system_launcher() { return {open_with_default_app, reveal_in_file_manager}; }

} // namespace quillmoor::platform::desktop
