/*
 * Starts from the service, key and version compiled into the build and lets environment variables
 * override the first two in an end-to-end run.
 */
#include "updater/settings.hpp"

#include <cstdlib>
#include <string_view>

namespace quillmoor::updater {

namespace {

#ifndef QUILLMOOR_UPDATE_ENDPOINT
#define QUILLMOOR_UPDATE_ENDPOINT ""
#endif
#ifndef QUILLMOOR_UPDATE_PUBKEY
#define QUILLMOOR_UPDATE_PUBKEY ""
#endif

// A variable set to nothing counts as unset.
const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

UpdaterSettings build_settings() {
    UpdaterSettings settings;
    settings.endpoint = QUILLMOOR_UPDATE_ENDPOINT;
    settings.pubkey = QUILLMOOR_UPDATE_PUBKEY;
    settings.current_version = QUILLMOOR_VERSION;
    const char* e2e = std::getenv("QUILLMOOR_E2E");
    // Other values, such as "true", keep the compiled-in settings.
    if (!e2e || std::string_view(e2e) != "1") return settings;
    if (const char* endpoint = env("QUILLMOOR_TEST_UPDATE_ENDPOINT")) {
        settings.endpoint = endpoint;
        // Granted only together with a replaced endpoint, never to the compiled-in one.
        settings.allow_loopback_http = true;
    }
    if (const char* key = env("QUILLMOOR_TEST_UPDATE_PUBKEY")) settings.pubkey = key;
    return settings;
}

} // namespace quillmoor::updater
