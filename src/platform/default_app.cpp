/*
 * Opens a path in its default application by turning it into a URI for GIO, and copies any error
 * text into the result before the GError is freed.
 */
#include "platform/default_app.hpp"

#include <gio/gio.h>

namespace quillmoor::platform {

std::expected<void, std::string> open_with_default_app(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* error = nullptr;
    bool launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (launched) return {};
    std::string message = error ? error->message : "no application answered";
    if (error) g_error_free(error);
    return std::unexpected(message);
}

} // namespace quillmoor::platform
