#include "support/dirs.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quillmoor::support::dirs {

namespace fs = std::filesystem;

namespace {

fs::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// An XDG base folder: the variable when it names an absolute path, else the default.
fs::path xdg_base(const char* variable, const char* fallback_below_home) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return home_dir() / fallback_below_home;
}

Error io_error(std::string_view what, const fs::path& path, int err) {
    return make_error(ErrorKind::Io, failed_to(fmt::format("{} {}", what, path.string()), std::strerror(err)), err);
}

} // namespace

fs::path app_data_dir() { return xdg_base("XDG_DATA_HOME", ".local/share") / APP_ID; }
fs::path app_state_dir() { return xdg_base("XDG_STATE_HOME", ".local/state") / APP_ID; }
fs::path app_config_dir() { return xdg_base("XDG_CONFIG_HOME", ".config") / APP_ID; }

Result<void> ensure_dir(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(io_error("create directory", path, ec.value()));
    return {};
}

Result<fs::path> catalogue_dir() {
    fs::path dir = app_data_dir();
    if (const char* over = std::getenv("QUILLMOOR_DATA_DIR"); over && *over) dir = over;
    TRY(ensure_dir(dir));
    return dir;
}

// The shared temporary folder lets anyone create names in it, so ours must be
// made with mkdir (which fails on an existing name) or be verified to be a real
// folder owned by us with no access for others before anything goes inside.
Result<fs::path> private_temp_dir() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = (tmp && tmp[0] == '/') ? fs::path(tmp) : fs::path("/tmp");
    fs::path dir = base / fmt::format("quillmoor-{}", getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(io_error("create", dir, errno));
    struct stat st{};
    if (lstat(dir.c_str(), &st) != 0) return std::unexpected(io_error("inspect", dir, errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::unexpected(make_error(ErrorKind::Io, failed_to("use temporary folder " + dir.string(), "it is not ours")));
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return std::unexpected(io_error("protect", dir, errno));
    return dir;
}

fs::path preview_dir() { return app_data_dir() / "preview-temp"; }

fs::path icon_cache_dir() { return app_data_dir() / "icon_cache"; }

Result<fs::path> extraction_dir() { return TRY(private_temp_dir()) / "quillmoor-extracted"; }

} // namespace quillmoor::support::dirs
