/*
 * Finds the desktop thumbnailer entry for a MIME type. Folders are walked in order of precedence,
 * the user's before the system's, and each entry file is parsed until one lists the type and
 * passes its program check. Nothing is cached, so every lookup reads the folders again.
 */
#include "thumbnailers.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include <glib.h>

namespace vistrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* ENTRY_GROUP = "Thumbnailer Entry";
constexpr const char* ENTRY_SUFFIX = ".thumbnailer";

struct FreeKeyFile {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, FreeKeyFile>;

// Copies the value out of GLib's buffer and frees it; nullopt means the key could not be read.
std::optional<std::string> entry_string(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, ENTRY_GROUP, key, nullptr);
    if (!value) return std::nullopt;
    std::string text(value);
    g_free(value);
    return text;
}

bool lists_type(GKeyFile* file, const std::string& mime_type) {
    gchar** types = g_key_file_get_string_list(file, ENTRY_GROUP, "MimeType", nullptr, nullptr);
    if (!types) return false;
    bool found = false;
    // Compares whole strings, so a wildcard or a parent type in the list does not match.
    for (gchar** type = types; *type && !found; ++type) found = mime_type == *type;
    g_strfreev(types);
    return found;
}

// The entry when it names the type and could run; a broken file is passed over.
std::optional<Thumbnailer> usable_entry(const fs::path& path, const std::string& mime_type) {
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    if (!lists_type(file.get(), mime_type)) return std::nullopt;
    auto exec = entry_string(file.get(), "Exec");
    if (!exec) return std::nullopt;
    // TryExec is optional: without it the entry is accepted here, and its Exec program is not
    // checked.
    auto try_exec = entry_string(file.get(), "TryExec");
    if (try_exec && !find_program(*try_exec)) return std::nullopt;
    return Thumbnailer{path.string(), path.filename().string(), *exec};
}

std::vector<fs::path> entries_in(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // With the error code passed, a folder that is missing or cannot be opened gives an empty
    // range instead of an exception.
    for (const auto& item : fs::directory_iterator(folder, ec))
        if (item.path().extension() == ENTRY_SUFFIX) entries.push_back(item.path());
    // Directory order is unspecified, so sorting makes the choice between several matching entries
    // repeatable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<fs::path> thumbnailer_folders() {
    std::vector<fs::path> folders{fs::path(g_get_user_data_dir()) / "thumbnailers"};
    // GLib's list ends with a null pointer, and its order is the order of precedence.
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir)
        folders.push_back(fs::path(*dir) / "thumbnailers");
    return folders;
}

} // namespace

std::optional<std::string> find_program(const std::string& name) {
    gchar* found = g_find_program_in_path(name.c_str());
    if (!found) return std::nullopt;
    std::string path(found);
    g_free(found);
    return path;
}

std::optional<Thumbnailer> find_thumbnailer(const std::string& mime_type) {
    std::set<std::string> seen_names;
    for (const auto& folder : thumbnailer_folders()) {
        for (const auto& entry : entries_in(folder)) {
            // The name is recorded before the entry is judged, so an unusable entry still hides
            // later ones. If the user's a.thumbnailer lists no types, a system a.thumbnailer is
            // skipped too.
            if (!seen_names.insert(entry.filename().string()).second) continue;
            if (auto usable = usable_entry(entry, mime_type)) return usable;
        }
    }
    return std::nullopt;
}

} // namespace vistrel
