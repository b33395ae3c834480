/*
 * Runs S3 test servers as child processes and gives tests the means to talk to them. Starting a
 * peer finds python3, spawns a script with its output piped, and waits for the line that announces
 * the port; the PeerProcess then owns the child and kills it when destroyed. control() sends plain
 * HTTP requests, while s3_context() and signed_request() go through the S3 client with signed
 * ones. Failures in these helpers are thrown as runtime errors, which end the test with a message.
 */
#include "s3_peers.hpp"

#include <csignal>
#include <stdexcept>

#include "network/s3/client.hpp"
#include "network/s3/keys.hpp"
#include "network/transport/build_client.hpp"

namespace quillmoor::testing {

namespace {

std::string find_program(const char* name) {
    // GLib returns a newly allocated string, or null when the program is not found, so the path is
    // copied before it is freed.
    gchar* found = g_find_program_in_path(name);
    if (!found) throw std::runtime_error(std::string(name) + " is not on the PATH");
    std::string path(found);
    g_free(found);
    return path;
}

GSubprocess* spawn(std::vector<std::string> args, GSubprocessFlags flags) {
    // argv borrows the characters of args, which therefore must stay unchanged until the process
    // has been started. The closing null marks the end of the list for GLib.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv.data(), flags, &error);
    if (!process) throw std::runtime_error(std::string("cannot start ") + args[0] + ": " + error->message);
    return process;
}

// The port a peer prints as "PORT <n>" on its first line, once it listens.
unsigned announced_port(GSubprocess* process, const char* what) {
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
    // Blocks until the child writes a line or closes its output. A child that exits early gives
    // null, which becomes an empty string and fails the prefix check below.
    gchar* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    g_object_unref(lines);
    std::string first = line ? line : "";
    g_free(line);
    // rfind with position 0 tests just the start of the line. For "PORT 5001", substr(5) leaves
    // "5001", which is read as the number.
    if (first.rfind("PORT ", 0) != 0) throw std::runtime_error(std::string(what) + " did not start");
    return static_cast<unsigned>(std::stoul(first.substr(5)));
}

} // namespace

PeerProcess::~PeerProcess() {
    if (!m_process) return;
    // SIGKILL cannot be caught, so the wait that follows is not held up by a peer that ignores a
    // polite stop. Waiting before the unref makes sure that the child has ended when the
    // destructor returns.
    g_subprocess_send_signal(m_process, SIGKILL);
    g_subprocess_wait(m_process, nullptr, nullptr);
    g_object_unref(m_process);
}

std::string PeerProcess::url(const std::string& path) const {
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

std::unique_ptr<PeerProcess> PeerProcess::s3_stub(const SelfSignedCert* tls) {
    auto peer = std::make_unique<PeerProcess>();
    std::vector<std::string> args{find_program("python3"), std::string(QM_SOURCE_DIR) + "/tests/peers/s3_stub.py"};
    if (tls) args.insert(args.end(), {"--cert", tls->cert.string(), "--key", tls->key.string()});
    peer->m_process = spawn(std::move(args), G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    // The process is stored in the peer before the port is read, so if no port is announced, the
    // exception destroys the peer and its destructor kills the child.
    peer->m_port = announced_port(peer->m_process, "the S3 stub");
    return peer;
}

std::unique_ptr<PeerProcess> PeerProcess::moto(const SelfSignedCert* tls) {
    auto peer = std::make_unique<PeerProcess>();
    std::vector<std::string> args{find_program("python3"), std::string(QM_SOURCE_DIR) + "/tests/peers/moto_peer.py"};
    if (tls) args.insert(args.end(), {"--cert", tls->cert.string(), "--key", tls->key.string()});
    // Makes url() build https addresses when a certificate is given.
    peer->m_tls = tls != nullptr;
    // Standard error is silenced here, so the peer's log does not mix with the test output;
    // standard output must stay piped, since the port arrives on it.
    peer->m_process =
        spawn(std::move(args), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    peer->m_port = announced_port(peer->m_process, "moto");
    return peer;
}

std::string control(support::Runtime& runtime, const std::string& method, const std::string& url, std::string body,
                    const std::string& content_type) {
    auto client = *http::Client::create({});
    http::Request request;
    request.method = method;
    request.url = url;
    // A GET is sent without a body or content type, and a body passed along with it is ignored.
    if (method != "GET") {
        request.headers.push_back({"Content-Type", content_type});
        request.body = std::move(body);
    }
    auto answer = support::block_on(runtime, client.send(std::move(request)));
    // Both a failed transfer and an answer that is not ok throw, so callers get the body of a
    // successful request and need no check of their own.
    if (!answer || !answer->ok()) throw std::runtime_error("control request failed: " + url);
    return answer->body;
}

network::connector::ConnectionContext s3_context(unsigned port, const std::string& bucket, const std::string& secret,
                                                 const std::string& access_key) {
    network::connector::ConnectionContext ctx;
    // The endpoint is plain http on the loopback address, which is why allow_insecure is set. With
    // path_style the bucket goes in the path, so no host name per bucket has to resolve.
    ctx.config = {{"bucket", bucket},
                  {"region", "us-east-1"},
                  {"access_key_id", access_key},
                  {"endpoint_url", "http://127.0.0.1:" + std::to_string(port)},
                  {"path_style", true},
                  {"allow_insecure", true}};
    ctx.secrets = {{"secret_access_key", secret}};
    return ctx;
}

http::Response signed_request(support::Runtime& runtime, const network::connector::ConnectionContext& ctx,
                              const std::string& method, const std::string& key, std::string body) {
    auto ep = network::s3::keys::parse_endpoint(ctx.config, ctx.secrets);
    if (!ep) throw std::runtime_error(ep.error().message);
    auto strict = network::transport::build_client(false);
    auto lenient = network::transport::build_client(true);
    // The client gets pointers to the two HTTP clients and the endpoint, which are locals here.
    // They have to outlive the request, and do, because block_on returns after it has finished.
    network::s3::client::S3Client client{&strict, &lenient, &*ep};
    network::s3::client::SignedRequest request;
    request.method = method;
    request.key = key;
    // A PUT gets a payload hash and a body even when the body is empty, so that an empty object
    // can be stored; other methods without a body leave both at their defaults. The hash is
    // computed before the move, which would otherwise leave nothing to hash.
    if (!body.empty() || method == "PUT") {
        request.payload_hash = network::s3::sigv4::sha256_hex(body);
        request.body = std::move(body);
    }
    auto answer = support::block_on(runtime, client.send_signed(std::move(request)));
    if (!answer) throw std::runtime_error(answer.error().display());
    return *answer;
}

} // namespace quillmoor::testing
