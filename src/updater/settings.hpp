#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "http/client.hpp"

namespace quillmoor::updater {

// Where updates come from and how they are fetched and trusted.
struct UpdaterSettings {
    std::string endpoint; // with {{target}}, {{arch}}, {{current_version}}; empty: no update service
    std::string pubkey;   // minisign public key: Base64 of the key file, or its key line
    std::string current_version;
    // Plain http to 127.0.0.1, only for an end-to-end run's test service.
    bool allow_loopback_http = false;
    http::TlsVerification tls = http::TlsVerification::Verify;
    std::optional<std::string> pin; // the service's key pin, when it is trusted that way
    std::size_t max_manifest_bytes = 1024 * 1024;
    std::size_t max_package_bytes = 512ull * 1024 * 1024;
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds read_timeout{30'000};
};

// The build's service and key; an end-to-end run (QUILLMOOR_E2E is "1")
// may replace them with QUILLMOOR_TEST_UPDATE_ENDPOINT and
// QUILLMOOR_TEST_UPDATE_PUBKEY and then reach a loopback http service.
UpdaterSettings build_settings();

} // namespace quillmoor::updater
