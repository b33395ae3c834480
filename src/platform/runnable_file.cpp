#include "platform/runnable_file.hpp"

#include <array>
#include <fstream>

#include <gio/gio.h>

namespace quillmoor::platform {

namespace {

// Content types whose default handler runs them; subtypes count too.
constexpr std::array<const char*, 16> RUNNABLE_TYPES = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-pie-executable",
    "application/x-desktop",
    "application/x-shellscript",
    "application/x-csh",
    "application/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-ruby",
    "application/x-msdownload",
    "application/x-ms-dos-executable",
    "application/x-java-archive",
    "application/vnd.appimage",
    "application/x-executable-script",
    "application/x-ms-shortcut",
};

std::string leading_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string data(4096, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

bool runnable_type(const gchar* type) {
    for (const char* runnable : RUNNABLE_TYPES)
        if (g_content_type_is_a(type, runnable)) return true;
    return false;
}

} // namespace

bool is_runnable_file(const std::string& path) {
    auto data = leading_bytes(path);
    if (data.starts_with("#!")) return true;
    gchar* by_name = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    bool runnable = runnable_type(by_name);
    g_free(by_name);
    if (runnable || data.empty()) return runnable;
    gchar* by_content =
        g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr);
    runnable = runnable_type(by_content);
    g_free(by_content);
    return runnable;
}

} // namespace quillmoor::platform
