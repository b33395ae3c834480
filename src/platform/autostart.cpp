#include "platform/autostart.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "support/dirs.hpp"

namespace quillmoor::platform::autostart {

namespace fs = std::filesystem;

namespace {

constexpr const char* ENTRY_GROUP = "Desktop Entry";
// Characters that make an Exec argument need quotes, per the desktop entry standard.
constexpr std::string_view EXEC_RESERVED = " \t\n\"'\\><~|&;$*?#()`";

support::Error entry_refused(std::string_view why) {
    return support::make_error(support::ErrorKind::InvalidInput, support::failed_to("write the login entry", why));
}

// A value of type string: backslash and the control characters escaped.
std::string escape_entry_string(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// One Exec argument: quoted when it holds a reserved character, with the
// four characters that stay special inside quotes escaped; '%' doubled so it
// is no field code. The string escaping of the whole value comes after.
std::string exec_argument(std::string_view argument) {
    std::string quoted;
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    if (argument.find_first_of(EXEC_RESERVED) == std::string_view::npos) return quoted;
    return "\"" + quoted + "\"";
}

support::Error os_failure(std::string_view what, const std::error_code& ec) {
    return support::make_error(support::ErrorKind::Io, support::failed_to(what, ec.message()), ec.value());
}

} // namespace

fs::path user_autostart_dir() { return support::dirs::config_home() / "autostart"; }

fs::path entry_file(const fs::path& folder, std::string_view app_id) {
    return folder / fmt::format("{}.desktop", app_id);
}

Result<std::string> entry_text(const LoginEntry& entry) {
    const std::string executable = entry.executable.string();
    if (!entry.executable.is_absolute()) return std::unexpected(entry_refused("the program's path is not absolute"));
    if (executable.find('\n') != std::string::npos || !g_utf8_validate(executable.data(), executable.size(), nullptr))
        return std::unexpected(entry_refused("the program's path cannot be written in a desktop entry"));
    return fmt::format("[{}]\nType=Application\nName={}\nIcon={}\nExec={}\n", ENTRY_GROUP,
                       escape_entry_string(entry.name), escape_entry_string(entry.icon),
                       escape_entry_string(exec_argument(executable)));
}

Result<void> enable(const fs::path& file, const LoginEntry& entry) {
    auto text = TRY(entry_text(entry));
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(os_failure("create the autostart folder", ec));
    auto written = file_io::write_file_atomically(file.string(), text);
    if (!written)
        return std::unexpected(support::make_error(written.error().kind,
                                                   support::failed_to("write the login entry", written.error().message),
                                                   written.error().errno_code));
    return {};
}

Result<void> disable(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) return std::unexpected(os_failure("remove the login entry", ec));
    return {};
}

bool is_enabled(const fs::path& file) {
    GKeyFile* keys = g_key_file_new();
    bool readable = g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr) &&
                    g_key_file_has_group(keys, ENTRY_GROUP);
    // An unreadable Hidden value does not hide the entry.
    bool hidden = readable && g_key_file_get_boolean(keys, ENTRY_GROUP, "Hidden", nullptr);
    g_key_file_free(keys);
    return readable && !hidden;
}

Result<fs::path> running_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(os_failure("find the program's executable", ec));
    // The kernel marks an executable replaced on disk since it started (an upgrade); its path is still the one to
    // start.
    constexpr std::string_view REPLACED = " (deleted)";
    if (std::string text = exe.string(); text.ends_with(REPLACED)) exe = text.substr(0, text.size() - REPLACED.size());
    return exe;
}

} // namespace quillmoor::platform::autostart
