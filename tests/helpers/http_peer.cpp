/*
 * Runs a Python HTTP server as a child process and makes the certificates it can present. A test
 * first creates any certificates, then constructs the peer, which blocks until the child has
 * printed its port; url() builds addresses from that port. The certificate's pin is computed from
 * the written file, so a client can be told which key to expect. stop() ends the child and is
 * shared by the destructor and the failed-start path.
 */
#include "helpers/http_peer.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "http/tls_pin.hpp"
#include "platform/child_process.hpp"

namespace quillmoor::testing {

namespace {

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string find_program(const char* name) {
    // GLib returns an allocated string or null, so the path is copied before the GLib memory is
    // freed.
    gchar* found = g_find_program_in_path(name);
    if (!found) throw std::runtime_error(std::string(name) + " is not on the PATH");
    std::string path(found);
    g_free(found);
    return path;
}

} // namespace

SelfSignedCert make_self_signed_cert(const std::filesystem::path& dir, const std::string& name,
                                     const std::string& host) {
    SelfSignedCert made{dir / (name + ".crt"), dir / (name + ".key"), ""};
    std::string subject = "/CN=" + (host.empty() ? std::string("localhost") : host);
    std::string names = host.empty() ? "subjectAltName=DNS:localhost,IP:127.0.0.1" : "subjectAltName=DNS:" + host;
    // An EC key: much quicker to make than RSA, and every TLS stack takes it.
    auto run = platform::child::run_child(find_program("openssl"),
                                          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                           "-nodes", "-days", "2", "-subj", subject, "-addext", names, "-keyout",
                                           made.key.string(), "-out", made.cert.string()},
                                          std::chrono::seconds(30));
    // Three outcomes count as failure: the tool did not run, it did not exit by itself, or it
    // exited with a code other than 0. Only a run that took place has error output to quote.
    if (!run || run->ending != platform::child::Ending::Exited || run->code != 0)
        throw std::runtime_error("openssl could not make a certificate: " + (run ? run->errors : run.error().message));
    auto pin = http::pem_certificate_pin(read_text(made.cert));
    if (!pin) throw std::runtime_error("the new certificate has no readable key");
    made.pin = *pin;
    return made;
}

// The optional certificate becomes a list of one or none, and an empty list means plain HTTP.
HttpPeer::HttpPeer(const std::optional<SelfSignedCert>& tls, unsigned port)
    : HttpPeer(tls ? std::vector<SelfSignedCert>{*tls} : std::vector<SelfSignedCert>{}, port) {}

HttpPeer::HttpPeer(const std::vector<SelfSignedCert>& keys) : HttpPeer(keys, 0) {}

HttpPeer::HttpPeer(const std::vector<SelfSignedCert>& keys, unsigned port) : m_tls(!keys.empty()) {
    std::string script = std::string(QM_SOURCE_DIR) + "/tests/peers/http_peer.py";
    std::string python = find_program("python3");
    std::vector<std::string> args{python, script, "--port", std::to_string(port)};
    // Certificate and key go in as pairs, in the order of `keys`.
    for (const auto& key : keys) args.insert(args.end(), {"--cert", key.cert.string(), "--key", key.key.string()});
    // These pointers borrow from the strings in `args`, which must not change until the process
    // has been spawned. The closing null marks the end of the list.
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    m_process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!m_process) throw std::runtime_error(std::string("cannot start the HTTP peer: ") + error->message);
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
    // This waits for the child's first line. If the child ends without printing one, the result is
    // null and is treated below as an empty line.
    gchar* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    g_object_unref(lines);
    std::string first = line ? line : "";
    g_free(line);
    if (first.rfind("PORT ", 0) != 0) {
        // A constructor that throws does not get its destructor run, so the child has to be ended
        // here.
        stop();
        throw std::runtime_error("the HTTP peer did not start");
    }
    // "PORT 40123" gives 40123. When port 0 was requested, this line is how the chosen port
    // becomes known.
    m_port = static_cast<unsigned>(std::stoul(first.substr(5)));
}

HttpPeer::~HttpPeer() { stop(); }

void HttpPeer::stop() {
    // Clearing m_process makes a second call do nothing, so a test may stop the peer early and
    // still let the destructor run. The wait reaps the killed child before the handle is released.
    if (!m_process) return;
    g_subprocess_send_signal(m_process, SIGKILL);
    g_subprocess_wait(m_process, nullptr, nullptr);
    g_object_unref(m_process);
    m_process = nullptr;
}

std::string HttpPeer::url(std::string_view path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::string pattern_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

} // namespace quillmoor::testing
