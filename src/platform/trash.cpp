#include "platform/trash.hpp"

#include <gio/gio.h>

namespace quillmoor::platform::trash {

support::Result<void> move_to_trash(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return {};
    std::string message = error ? error->message : "unknown error";
    bool missing = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    if (error) g_error_free(error);
    return std::unexpected(
        support::make_error(missing ? support::ErrorKind::NotFound : support::ErrorKind::Io, std::move(message)));
}

} // namespace quillmoor::platform::trash
