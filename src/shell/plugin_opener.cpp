// The "opener" plugin: web addresses go to the default handler, files are
// shown in the file manager.
#include <filesystem>

#include <fmt/format.h>
#include <gio/gio.h>

#include "platform/desktop_open.hpp"
#include "shell/acl.hpp"
#include "shell/plugin_commands.hpp"

namespace quillmoor::shell {

namespace {

// Turns the platform's result into a command answer: null on success, otherwise a message that
// names the address.
CommandOutput launch_default(const std::string& uri) {
    if (auto opened = platform::desktop::open_uri(uri); !opened)
        return std::unexpected(fmt::format("Failed to open {}: {}", uri, opened.error().message));
    return nullptr;
}

std::string file_uri(const std::filesystem::path& path) { return platform::desktop::file_uri(path.string()); }

// Failed to reveal {item}: {why}.
std::string reveal_failure(const std::filesystem::path& item, std::string_view why) {
    return fmt::format("Failed to reveal {}: {}", item.string(), why);
}

// Opening the containing folder in place of the file manager: only a real
// folder is opened, never a file that happens to stand where the parent is.
CommandOutput open_containing_folder(const std::filesystem::path& item) {
    // The folder check fails with its own complete message, which is passed on unchanged.
    auto folder = reveal_fallback_folder(item);
    if (!folder) return std::unexpected(folder.error());
    return launch_default(file_uri(*folder));
}

// Carries the path along with the responder, because the fallback needs it after reveal_item has
// returned.
struct RevealRequest {
    std::filesystem::path path;
    Responder respond;
};

// Without a file manager on the bus, the containing folder is opened instead.
void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<RevealRequest*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Only the presence of a reply matters, its content is not read. A null reply means that the
    // error is set and must be freed; every failure, a timeout included, leads to the containing
    // folder.
    if (reply) {
        g_variant_unref(reply);
        request->respond(nullptr);
    } else {
        g_error_free(error);
        request->respond(open_containing_folder(request->path));
    }
    delete request;
}

// Tries the file manager over D-Bus first and answers from on_show_items_done. Bad arguments and a
// missing session bus are answered at once, the latter through the containing folder.
void reveal_item(const CommandCall& call, PluginHost&, Responder respond) {
    auto path = call.arg<std::string>("path");
    if (!path) return respond(std::unexpected(path.error()));
    if (!std::filesystem::path(*path).is_absolute())
        return respond(std::unexpected(reveal_failure(*path, "not an absolute path")));
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return respond(open_containing_folder(*path));
    // The "^as" format expects a string array that ends in null, hence two slots for one address.
    const char* uris[] = {nullptr, nullptr};
    std::string uri = file_uri(*path);
    uris[0] = uri.c_str();
    // g_variant_new copies the strings, so `uri` and `uris` may end with this function while the
    // call is pending. The wait is limited to 5000 ms, after which the callback receives an error.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items_done,
                           new RevealRequest{*path, std::move(respond)});
    // Releases only this function's reference; the pending call holds its own on the connection.
    g_object_unref(bus);
}

void open_url(const CommandCall& call, PluginHost&, Responder respond) {
    auto url = call.arg<std::string>("url");
    if (!url) return respond(std::unexpected(url.error()));
    // The check comes before the launch, so a refused address never reaches the desktop's handler.
    if (!opener_may_open(*url)) return respond(std::unexpected(fmt::format("Not allowed to open url {}", *url)));
    respond(launch_default(*url));
}

} // namespace

// For "/home/u/a.txt" this gives "/home/u". The item itself need not exist, only its parent. The
// error_code overload keeps a failed lookup from throwing: it counts as not a folder.
std::expected<std::filesystem::path, std::string> reveal_fallback_folder(const std::filesystem::path& item) {
    auto folder = item.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return std::unexpected(reveal_failure(item, fmt::format("{} is not a folder", folder.string())));
    return folder;
}

void add_opener_plugin(PluginCommands& table) {
    table.add("plugin:opener|open_url", open_url);
    table.add("plugin:opener|reveal_item_in_dir", reveal_item);
}

} // namespace quillmoor::shell
