/*
 * Looks up a desktop folder through GLib and passes on only a usable one. find maps the kind to
 * GLib's constant and leaves the judgement to usable_user_folder, which needs no GLib and takes
 * the home folder as an argument.
 */
#include "platform/user_folders.hpp"

#include <glib.h>

namespace quillmoor::platform::user_folders {

namespace {

GUserDirectory glib_directory(UserFolder kind) {
    switch (kind) {
    case UserFolder::Documents: return G_USER_DIRECTORY_DOCUMENTS;
    case UserFolder::Desktop: return G_USER_DIRECTORY_DESKTOP;
    case UserFolder::Downloads: return G_USER_DIRECTORY_DOWNLOAD;
    }
    return G_USER_DIRECTORY_DOCUMENTS;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // Compares the folders themselves, not their spelling, so a link to the home folder counts as
    // home; a failed comparison counts as different.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

} // namespace

std::optional<std::filesystem::path> usable_user_folder(const char* named, const std::filesystem::path& home) {
    if (!named || !*named) return std::nullopt;
    std::filesystem::path folder(named);
    std::error_code ec;
    // With an error code, a path that cannot be examined gives false instead of throwing.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
    if (same_folder(folder, home)) return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> find(UserFolder kind) {
    return usable_user_folder(g_get_user_special_dir(glib_directory(kind)), g_get_home_dir());
}

} // namespace quillmoor::platform::user_folders
