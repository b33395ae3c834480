/*
 * Reads and writes the miner's list of recursively indexed folders through GSettings, and decides
 * whether a given folder already falls under that list. Entries travel in their stored form,
 * aliases included, so reading the list and writing it back leaves the other entries as they were.
 * Expansion to a path is a separate step that covered_by makes for its comparison. To change the
 * list, a caller opens the settings, reads the entries, edits its copy and writes the whole list
 * back.
 */
#include "search/tracker/miner_folders.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <array>
#include <utility>

#include <fmt/format.h>

namespace quillmoor::search::tracker {

namespace {

using provider::SearchError;

constexpr const char* RECURSIVE_KEY = "index-recursive-directories";

constexpr std::array<std::pair<std::string_view, GUserDirectory>, 8> USER_FOLDERS = {{
    {"&DESKTOP", G_USER_DIRECTORY_DESKTOP},
    {"&DOCUMENTS", G_USER_DIRECTORY_DOCUMENTS},
    {"&DOWNLOAD", G_USER_DIRECTORY_DOWNLOAD},
    {"&MUSIC", G_USER_DIRECTORY_MUSIC},
    {"&PICTURES", G_USER_DIRECTORY_PICTURES},
    {"&PUBLIC_SHARE", G_USER_DIRECTORY_PUBLIC_SHARE},
    {"&TEMPLATES", G_USER_DIRECTORY_TEMPLATES},
    {"&VIDEOS", G_USER_DIRECTORY_VIDEOS},
}};

// "/srv/a//" becomes "/srv/a", while "/" stays as it is because the last remaining character is
// never removed.
std::string without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

// The whole entry has to equal an alias, so "&MUSIC/live" names nothing.
std::optional<std::string> user_folder(std::string_view alias) {
    for (const auto& [name, kind] : USER_FOLDERS) {
        if (name != alias) continue;
        const char* folder = g_get_user_special_dir(kind);
        // Without the comparison, an alias set to the home folder would make covered_by report
        // everything below home as indexed.
        if (!folder || without_trailing_slashes(folder) == without_trailing_slashes(g_get_home_dir()))
            return std::nullopt;
        return std::string(folder);
    }
    return std::nullopt;
}

// "$NAME/rest" with the variable's value in front; $HOME is the home folder.
std::optional<std::string> with_variable(std::string_view entry) {
    // For "$DATA/docs" `end` is 5, the name is the 4 characters after the "$", and "/docs" is put
    // behind the variable's value. Without a slash the name runs to the end of the entry.
    auto end = entry.find('/');
    auto name = std::string(entry.substr(1, end == std::string_view::npos ? entry.npos : end - 1));
    const char* value = name == "HOME" ? g_get_home_dir() : g_getenv(name.c_str());
    if (!value || !*value) return std::nullopt;
    return std::string(value) + std::string(end == std::string_view::npos ? "" : entry.substr(end));
}

// The caller owns the returned reference. TRUE extends the lookup to the parent schema sources.
GSettingsSchema* find_schema() {
    auto* source = g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, MINER_SETTINGS_SCHEMA, TRUE) : nullptr;
}

} // namespace

provider::SearchResult<MinerFolders> MinerFolders::open(const std::optional<std::filesystem::path>& keyfile) {
    // g_settings_new_full needs an existing schema, so a missing one is turned into an error
    // before it is called.
    GSettingsSchema* schema = find_schema();
    if (!schema)
        return std::unexpected(SearchError::unavailable(
            fmt::format("Tracker's files miner is not installed (no settings schema {})", MINER_SETTINGS_SCHEMA)));
    // A null backend makes g_settings_new_full use the default one.
    GRef<GSettingsBackend> backend(keyfile ? g_keyfile_settings_backend_new(keyfile->c_str(), "/", nullptr) : nullptr);
    GRef<GSettings> settings(g_settings_new_full(schema, backend.get(), nullptr));
    // The settings object holds its own reference to the schema, so the one from find_schema is
    // given back here.
    g_settings_schema_unref(schema);
    return MinerFolders(std::move(settings));
}

std::vector<std::string> MinerFolders::entries() const {
    gchar** values = g_settings_get_strv(m_settings.get(), RECURSIVE_KEY);
    std::vector<std::string> entries;
    for (gchar** value = values; value && *value; ++value) entries.emplace_back(*value);
    g_strfreev(values);
    return entries;
}

provider::SearchResult<void> MinerFolders::set_entries(const std::vector<std::string>& entries) {
    std::vector<const gchar*> values;
    for (const auto& entry : entries) values.push_back(entry.c_str());
    // GLib's string arrays end at a null pointer. The other pointers borrow from `entries`, which
    // outlives the call.
    values.push_back(nullptr);
    if (!g_settings_set_strv(m_settings.get(), RECURSIVE_KEY, values.data()))
        return std::unexpected(SearchError::failed("Tracker's list of indexed folders cannot be changed"));
    // Writes to the default backend may still be pending when the setter returns; this waits for
    // them.
    g_settings_sync();
    return {};
}

std::optional<std::string> expand_miner_folder(std::string_view entry) {
    if (entry.starts_with('&')) return user_folder(entry);
    if (entry.starts_with('$')) return with_variable(entry);
    if (entry == "~" || entry.starts_with("~/")) return std::string(g_get_home_dir()) + std::string(entry.substr(1));
    if (entry.empty()) return std::nullopt;
    return std::string(entry);
}

bool covered_by(const std::vector<std::string>& entries, std::string_view folder) {
    auto wanted = without_trailing_slashes(folder);
    for (const auto& entry : entries) {
        auto expanded = expand_miner_folder(entry);
        if (!expanded) continue;
        auto root = without_trailing_slashes(*expanded);
        // Once equality is ruled out, a `wanted` that starts with `root` is longer than it, so the
        // index is in range. The slash test keeps "/srv/ab" from being covered by "/srv/a"; "/"
        // needs its own case because it already ends in the slash.
        if (wanted == root || (wanted.starts_with(root) && (root == "/" || wanted[root.size()] == '/'))) return true;
    }
    return false;
}

} // namespace quillmoor::search::tracker
