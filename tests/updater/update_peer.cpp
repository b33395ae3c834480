/*
 * Runs a Python script as a child process that acts as the server side of updater tests. The
 * constructor starts it, blocks until it prints its port, and keeps that port for building
 * loopback URLs. The destructor kills the child and waits for it, so none outlives its object.
 */
#include "updater/update_peer.hpp"

#include <csignal>
#include <stdexcept>
#include <vector>

namespace quillmoor::testing {

UpdatePeer::UpdatePeer(const std::filesystem::path& root, const std::optional<SelfSignedCert>& tls)
    : m_tls(tls.has_value()) {
    std::string script = std::string(QM_SOURCE_DIR) + "/tests/peers/update_peer.py";
    std::string root_text = root.string();
    std::vector<const char*> argv{"python3", script.c_str(), "--root", root_text.c_str()};
    // These strings must outlive the spawn call, because argv holds bare pointers into them.
    std::string cert = tls ? tls->cert.string() : "", key = tls ? tls->key.string() : "";
    if (tls) argv.insert(argv.end(), {"--cert", cert.c_str(), "--key", key.c_str()});
    argv.push_back(nullptr);
    GError* error = nullptr;
    m_process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!m_process) throw std::runtime_error(std::string("cannot start the update peer: ") + error->message);
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
    gchar* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    g_object_unref(lines);
    std::string first = line ? line : "";
    g_free(line);
    // The first line must look like "PORT 8080"; the number is read from index 5, just past the
    // prefix.
    if (first.rfind("PORT ", 0) != 0) throw std::runtime_error("the update peer did not start");
    m_port = static_cast<unsigned>(std::stoul(first.substr(5)));
}

UpdatePeer::~UpdatePeer() {
    g_subprocess_send_signal(m_process, SIGKILL);
    g_subprocess_wait(m_process, nullptr, nullptr);
    g_object_unref(m_process);
}

// The path is appended as given, so it must bring its own leading slash.
std::string UpdatePeer::url(std::string_view path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

} // namespace quillmoor::testing
