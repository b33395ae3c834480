#pragma once

// The WebDAV servers of these tests, each started from tests/peers/ on
// loopback and stopped when dropped, and the share folders they serve.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace quillmoor::testing::dav {

inline constexpr const char* USER = "quill";
inline constexpr const char* PASSWORD = "moor pass";

// A fresh folder that Apache's www-data workers can reach: under the system's
// shared temporary folder (never a 0700 one), mode 0755, removed when dropped.
class ShareDir {
public:
    ShareDir();
    ~ShareDir();
    ShareDir(const ShareDir&) = delete;
    ShareDir& operator=(const ShareDir&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    // The served folder.
    std::filesystem::path share() const { return m_root / "share"; }
    std::filesystem::path work() const { return m_root / "work"; }
    // Hands everything below share() to www-data, after a test wrote files there.
    void grant() const;

private:
    std::filesystem::path m_root;
};

// A child process that prints one "PORT…" line once it serves.
class ScriptPeer {
public:
    explicit ScriptPeer(const std::vector<std::string>& argv);
    ~ScriptPeer();
    ScriptPeer(const ScriptPeer&) = delete;
    ScriptPeer& operator=(const ScriptPeer&) = delete;
    const std::vector<unsigned>& ports() const { return m_ports; }

private:
    GSubprocess* m_process = nullptr;
    std::vector<unsigned> m_ports;
};

std::string peer_script(const std::string& name);

// Apache with mod_dav: http on ports()[0], https (self-signed) on ports()[1], share at /dav/.
struct ApachePeer {
    explicit ApachePeer(const ShareDir& dir)
        : peer({"bash", peer_script("webdav_apache.sh"), dir.work().string(), dir.share().string(), USER, PASSWORD}) {}
    std::string http_url() const { return "http://127.0.0.1:" + std::to_string(peer.ports()[0]) + "/dav/"; }
    std::string https_url() const { return "https://127.0.0.1:" + std::to_string(peer.ports()[1]) + "/dav/"; }
    ScriptPeer peer;
};

// `rclone serve webdav` of the share at its root.
struct RclonePeer {
    explicit RclonePeer(const std::filesystem::path& share)
        : peer({"bash", peer_script("webdav_rclone.sh"), share.string(), USER, PASSWORD}) {}
    std::string url() const { return "http://127.0.0.1:" + std::to_string(peer.ports()[0]) + "/"; }
    ScriptPeer peer;
};

// The scripted fake with propagating ETags and switchable faults, share at /dav/.
// Over TLS when given certificate and key files, presented in turn, one
// connection each.
struct FakePeer {
    explicit FakePeer(const std::filesystem::path& share,
                      const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& keys = {});
    std::string origin() const {
        return (tls ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(peer.ports()[0]);
    }
    std::string url() const { return origin() + "/dav/"; }
    // POSTs the fault switches (a JSON object) to /_control.
    void faults(const std::string& json) const;
    // Lets a scripted answer that holds ("hold") go.
    void release() const;
    // The requests it saw, one JSON array per line.
    std::string request_log() const;
    bool tls = false;
    ScriptPeer peer;
};

// Writes a file (its folders made first) below `root`.
void write_file(const std::filesystem::path& root, const std::string& relative, const std::string& content);

} // namespace quillmoor::testing::dav
