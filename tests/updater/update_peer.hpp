/*
 * Declares the owner of one test server process. Constructing it starts the server, and url() then
 * gives addresses on it.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "helpers/http_peer.hpp"

namespace quillmoor::testing {

// tests/peers/update_peer.py serving the files of `root`; stopped when dropped.
class UpdatePeer {
public:
    UpdatePeer(const std::filesystem::path& root, const std::optional<SelfSignedCert>& tls);
    ~UpdatePeer();
    // Not copyable, since two owners would each signal and unref the same process.
    UpdatePeer(const UpdatePeer&) = delete;
    UpdatePeer& operator=(const UpdatePeer&) = delete;

    std::string url(std::string_view path) const;

private:
    GSubprocess* m_process = nullptr;
    unsigned m_port = 0;
    bool m_tls = false;
};

} // namespace quillmoor::testing
