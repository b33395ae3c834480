/*
 * Opens a URL either with the program that endpoints::test_browser names or, when it names none,
 * through the desktop's own opener; both ways report failure as a Result.
 */
#include "cloud/oauth/browser.hpp"

#include <gio/gio.h>

#include "cloud/endpoints.hpp"
#include "platform/desktop_open.hpp"

namespace quillmoor::cloud::oauth {

namespace {

// GLib's worker reaps the child once it ends, so it is not waited for here.
support::Result<void> start_program(const std::string& program, const std::string& url) {
    // The list must end in null. No shell is involved, so characters such as `&` in the URL reach
    // the program unchanged.
    const char* argv[] = {program.c_str(), url.c_str(), nullptr};
    GError* error = nullptr;
    GSubprocess* child = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDIN_INHERIT, &error);
    if (!child) {
        std::string message = error ? error->message : "cannot start the program";
        if (error) g_error_free(error);
        return std::unexpected(support::make_error(support::ErrorKind::Io, std::move(message)));
    }
    g_subprocess_wait_async(child, nullptr, nullptr, nullptr);
    // Gives up only this reference; the child keeps running.
    g_object_unref(child);
    return {};
}

} // namespace

support::Result<void> open_in_browser(const std::string& url) {
    std::string program = endpoints::test_browser();
    if (!program.empty()) return start_program(program, url);
    return platform::desktop::open_uri(url);
}

} // namespace quillmoor::cloud::oauth
