/*
 * Supplies base addresses and client identifiers, fixed at build time by macros whose defaults
 * give way to a definition from the build. Addresses pass through one helper, which in the test
 * mode prefers an environment variable; the identifiers are returned as built, with no such
 * override.
 */
#include "cloud/endpoints.hpp"

#include <cstdlib>
#include <string_view>

#ifndef QM_DROPBOX_APP_KEY
#define QM_DROPBOX_APP_KEY ""
#endif
#ifndef QM_ONEDRIVE_CLIENT_ID
#define QM_ONEDRIVE_CLIENT_ID ""
#endif
#ifndef QM_DROPBOX_WEBSITE
#define QM_DROPBOX_WEBSITE "https://www.dropbox.com"
#endif
#ifndef QM_DROPBOX_API
#define QM_DROPBOX_API "https://api.dropboxapi.com"
#endif
#ifndef QM_DROPBOX_CONTENT
#define QM_DROPBOX_CONTENT "https://content.dropboxapi.com"
#endif
#ifndef QM_MICROSOFT_LOGIN
#define QM_MICROSOFT_LOGIN "https://login.microsoftonline.com"
#endif
#ifndef QM_GRAPH_BASE
#define QM_GRAPH_BASE "https://graph.microsoft.com/v1.0"
#endif

namespace quillmoor::cloud::endpoints {

namespace {

// Callers append paths that begin with a slash, so "base//" has to become "base" or the joined
// address would hold doubled slashes.
std::string without_trailing_slash(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// The built-in address, or the test variable's value in the test mode.
std::string address(std::string_view builtin, const char* test_variable) {
    if (test_mode()) {
        const char* value = std::getenv(test_variable);
        // An unset or empty variable falls through to the built-in address, even in the test mode.
        if (value && *value) return without_trailing_slash(value);
    }
    return without_trailing_slash(std::string(builtin));
}

} // namespace

bool test_mode() {
    const char* value = std::getenv("QUILLMOOR_E2E");
    // Null is tested first because a string_view can't be made from it; "true" or "01" leave the
    // mode off.
    return value && std::string_view(value) == "1";
}

std::string dropbox_website() { return address(QM_DROPBOX_WEBSITE, "QUILLMOOR_TEST_DROPBOX_AUTH"); }
std::string dropbox_api() { return address(QM_DROPBOX_API, "QUILLMOOR_TEST_DROPBOX_API"); }
std::string dropbox_content() { return address(QM_DROPBOX_CONTENT, "QUILLMOOR_TEST_DROPBOX_CONTENT"); }
std::string microsoft_login() { return address(QM_MICROSOFT_LOGIN, "QUILLMOOR_TEST_MS_LOGIN"); }
std::string graph_base() { return address(QM_GRAPH_BASE, "QUILLMOOR_TEST_GRAPH"); }

std::string builtin_dropbox_app_key() { return QM_DROPBOX_APP_KEY; }
std::string builtin_onedrive_client_id() { return QM_ONEDRIVE_CLIENT_ID; }

std::string test_browser() {
    // Outside the test mode the variable is ignored even when set.
    if (!test_mode()) return {};
    const char* value = std::getenv("QUILLMOOR_TEST_BROWSER");
    return value ? value : "";
}

} // namespace quillmoor::cloud::endpoints
