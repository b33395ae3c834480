/*
 * Works out the application's folders from environment variables, with defaults below the home
 * folder. The path functions read the environment on each call and touch no disk; ensure_dir and
 * catalogue_dir create folders.
 */
#include "support/dirs.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quillmoor::support::dirs {

namespace fs = std::filesystem;

namespace {

// An empty HOME counts as unset; the password database is asked next, and "/" is the last resort.
fs::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// An XDG base folder: the variable when it names an absolute path, else the default.
fs::path xdg_base(const char* variable, const char* fallback_below_home) {
    // A relative value is ignored: XDG_DATA_HOME=data gives ~/.local/share.
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return home_dir() / fallback_below_home;
}

} // namespace

fs::path config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }
fs::path app_data_dir() { return xdg_base("XDG_DATA_HOME", ".local/share") / APP_ID; }
fs::path app_state_dir() { return xdg_base("XDG_STATE_HOME", ".local/state") / APP_ID; }
fs::path app_config_dir() { return config_home() / APP_ID; }

Result<void> ensure_dir(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // The error code decides, not the returned bool, which is false for a folder that already
    // exists.
    if (ec)
        return std::unexpected(make_error(
            ErrorKind::Io, failed_to(fmt::format("create directory {}", path.string()), ec.message()), ec.value()));
    return {};
}

fs::path catalogue_dir_path() {
    // The override is used as it stands, without APP_ID appended, and may be relative.
    if (const char* over = std::getenv("QUILLMOOR_DATA_DIR"); over && *over) return over;
    return app_data_dir();
}

Result<fs::path> catalogue_dir() {
    fs::path dir = catalogue_dir_path();
    TRY(ensure_dir(dir));
    return dir;
}

fs::path preview_dir() { return app_data_dir() / PREVIEW_DIR_NAME; }

fs::path icon_cache_dir() { return app_data_dir() / ICON_CACHE_DIR_NAME; }

} // namespace quillmoor::support::dirs
