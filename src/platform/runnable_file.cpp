#include "platform/runnable_file.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <gio/gio.h>

namespace quillmoor::platform {

namespace {

namespace fs = std::filesystem;

// Content types whose default handler runs, installs or follows them;
// subtypes count too. Everything GIO ranks below application/x-executable
// (scripts of most languages, AppImages) is refused as well.
constexpr auto RUNNABLE_TYPES = std::to_array<const char*>({
    // programs and libraries
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-pie-executable",
    "application/x-msdownload",
    "application/x-ms-dos-executable",
    "application/x-ms-ne-executable",
    "application/vnd.microsoft.portable-executable",
    "application/x-java-archive",
    "application/x-java",
    "application/x-java-jnlp-file",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    // scripts
    "application/x-shellscript",
    "application/x-csh",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-python-bytecode",
    "application/x-ruby",
    "application/x-php",
    "application/x-executable-script",
    "application/x-bat",
    "application/x-powershell",
    "text/vbscript",
    "text/x-tcl",
    "text/x-lua",
    "application/x-shar",
    "text/x-ms-regedit",
    // installers, packages and repository references
    "application/x-msi",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.snap",
    "application/x-xpinstall",
    "application/vnd.android.package-archive",
    "application/x-apple-diskimage",
    "application/vnd.openofficeorg.extension",
    "application/x-ms-application",
    "text/x-suse-ymp",
    // launchers and internet shortcuts
    "application/x-desktop",
    "application/x-ms-shortcut",
    "application/x-mswinurl",
    "application/x-apple-webloc",
});

// Names refused whatever the MIME database says of them: a database without
// the type (.bat, .ps1, .lnk and .webloc are missing from common ones) would
// otherwise let the file through as plain text or unknown data.
constexpr auto RUNNABLE_EXTENSIONS = std::to_array<std::string_view>({
    // programs
    "exe",
    "com",
    "scr",
    "pif",
    "cpl",
    "msc",
    "jar",
    "jnlp",
    "appimage",
    "run",
    // scripts
    "sh",
    "bash",
    "zsh",
    "ksh",
    "csh",
    "tcsh",
    "fish",
    "command",
    "py",
    "pyw",
    "pyc",
    "pyo",
    "pyz",
    "pl",
    "rb",
    "php",
    "phar",
    "ps1",
    "psm1",
    "vbs",
    "vbe",
    "js",
    "jse",
    "mjs",
    "cjs",
    "wsf",
    "wsh",
    "hta",
    "bat",
    "cmd",
    "reg",
    "tcl",
    "lua",
    "awk",
    "applescript",
    "scpt",
    "ahk",
    "au3",
    // installers, packages and repository references
    "msi",
    "msp",
    "msix",
    "msixbundle",
    "appx",
    "appxbundle",
    "appinstaller",
    "application",
    "deb",
    "udeb",
    "rpm",
    "flatpak",
    "flatpakref",
    "flatpakrepo",
    "snap",
    "pkg",
    "mpkg",
    "dmg",
    "apk",
    "xpi",
    "crx",
    "oxt",
    "vsix",
    "ymp",
    // launchers and internet shortcuts
    "desktop",
    "kdelnk",
    "lnk",
    "url",
    "webloc",
    "website",
    "inetloc",
    "scf",
    "settingcontent-ms",
});

std::string leading_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string data(4096, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

std::string lower_extension(const fs::path& path) {
    auto extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return extension;
}

bool runnable_name(const fs::path& path) {
    auto extension = lower_extension(path);
    return std::find(RUNNABLE_EXTENSIONS.begin(), RUNNABLE_EXTENSIONS.end(), extension) != RUNNABLE_EXTENSIONS.end();
}

bool runnable_type(const gchar* type) {
    for (const char* runnable : RUNNABLE_TYPES)
        if (g_content_type_is_a(type, runnable)) return true;
    return false;
}

bool has_execute_bit(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    using fs::perms;
    return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

// GIO says every text type can be executable: such a file runs, as file
// managers judge it, once it carries an execute bit.
bool runnable_guess(const gchar* type, bool executable_bit) {
    return runnable_type(type) || (executable_bit && g_content_type_can_be_executable(type));
}

bool runnable_content(const std::string& path, const std::string& data, bool executable_bit) {
    gchar* by_name = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    bool runnable = runnable_guess(by_name, executable_bit);
    g_free(by_name);
    if (runnable || data.empty()) return runnable;
    gchar* by_content =
        g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr);
    runnable = runnable_guess(by_content, executable_bit);
    g_free(by_content);
    return runnable;
}

} // namespace

bool is_runnable_file(const std::string& path) {
    // A link is judged by its own name and by the file it leads to.
    std::error_code ec;
    auto target = fs::canonical(path, ec);
    if (runnable_name(path) || (!ec && runnable_name(target))) return true;
    auto data = leading_bytes(path);
    if (data.starts_with("#!")) return true;
    bool executable_bit = has_execute_bit(path);
    if (runnable_content(path, data, executable_bit)) return true;
    return !ec && target != fs::path(path) && runnable_content(target.string(), data, executable_bit);
}

} // namespace quillmoor::platform
