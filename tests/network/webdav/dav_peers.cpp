/*
 * Makes share folders on disk and runs the WebDAV servers for them as child processes. The
 * ScriptPeer constructor blocks until its program has printed a first line, takes the ports from
 * it, and the destructor ends the process again. FakePeer builds its arguments from the share and
 * the keys, then steers the running server with curl requests to control paths. A ShareDir has to
 * outlive the peers that serve it, since its destructor removes the whole tree.
 */
#include "network/webdav/dav_peers.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/child_process.hpp"

namespace quillmoor::testing::dav {

namespace {

std::string find_program(const std::string& name) {
    // GLib hands over a string that the caller must free, so it is copied before g_free.
    gchar* found = g_find_program_in_path(name.c_str());
    if (!found) throw std::runtime_error(name + " is not on the PATH");
    std::string path(found);
    g_free(found);
    return path;
}

// Returns what curl printed, and throws when curl could not be run, did not exit by itself or gave
// a code other than 0.
std::string run_curl(const std::vector<std::string>& args) {
    auto run = platform::child::run_child(find_program("curl"), args, std::chrono::seconds(10));
    if (!run || run->ending != platform::child::Ending::Exited || run->code != 0)
        throw std::runtime_error("curl failed");
    return run->output;
}

} // namespace

std::string peer_script(const std::string& name) { return std::string(QM_SOURCE_DIR) + "/tests/peers/" + name; }

ShareDir::ShareDir() {
    // Apache's workers run as www-data: every parent must be traversable by them.
    std::filesystem::path base = std::filesystem::exists("/tmp") ? "/tmp" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "quillmoor-dav-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a share folder");
    m_root = pattern;
    // mkdtemp creates the folder with mode 0700, which would keep www-data out; 0755 lets others
    // pass through and read, but not write.
    std::filesystem::permissions(m_root, std::filesystem::perms(0755));
    std::filesystem::create_directories(share());
    std::filesystem::create_directories(work());
    grant();
}

ShareDir::~ShareDir() {
    // With an error_code remove_all reports a failure there and does not throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void ShareDir::grant() const {
    const passwd* user = ::getpwnam("www-data");
    // On a system without this account the files keep their owner.
    if (!user) return;
    // lchown changes a symbolic link itself and not its target. The result is dropped: giving
    // files away needs privileges, and an ordinary user's run goes on with the owner unchanged.
    auto give = [&](const std::filesystem::path& p) { (void)::lchown(p.c_str(), user->pw_uid, user->pw_gid); };
    give(share());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(share())) give(entry.path());
}

ScriptPeer::ScriptPeer(const std::vector<std::string>& argv) {
    // These pointers borrow from argv, which outlives the call below; the closing nullptr marks
    // the end of the list for GLib.
    std::vector<const char*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    m_process = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!m_process) throw std::runtime_error(std::string("cannot start a WebDAV peer: ") + error->message);
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
    // Blocks until a line or the end of the output arrives. A program that exits without printing
    // gives null, which becomes an empty line and fails the check on the tag.
    gchar* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    g_object_unref(lines);
    std::string first = line ? line : "";
    g_free(line);
    std::istringstream words(first);
    std::string tag;
    words >> tag;
    // Stops at the first word that is not a number: "PORTS 8080 8443" gives the ports 8080 and
    // 8443, in the order that the callers index them.
    for (unsigned port; words >> port;) m_ports.push_back(port);
    if (tag.rfind("PORT", 0) != 0 || m_ports.empty()) {
        // No destructor runs for an object whose constructor throws, so the child must be ended
        // and released here.
        g_subprocess_force_exit(m_process);
        g_object_unref(m_process);
        m_process = nullptr;
        // Names the script that follows the interpreter, so argv needs at least two elements.
        throw std::runtime_error("the WebDAV peer " + argv[1] + " did not start");
    }
}

ScriptPeer::~ScriptPeer() {
    if (!m_process) return;
    g_subprocess_send_signal(m_process, SIGTERM);
    // Waits for the process to end, so that it no longer uses the share when the folder is
    // removed.
    g_subprocess_wait(m_process, nullptr, nullptr);
    g_object_unref(m_process);
}

namespace {

std::vector<std::string>
fake_arguments(const std::filesystem::path& share,
               const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& keys) {
    std::vector<std::string> argv{
        "python3", peer_script("webdav_fake.py"), "--root", share.string(), "--user", USER, "--password", PASSWORD};
    // Each pair adds four arguments, and an empty list adds none.
    for (const auto& [cert, key] : keys) argv.insert(argv.end(), {"--cert", cert.string(), "--key", key.string()});
    return argv;
}

} // namespace

// `tls` and the --cert arguments both come from `keys`, so the scheme that origin() picks agrees
// with how the server was started.
FakePeer::FakePeer(const std::filesystem::path& share,
                   const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& keys)
    : tls(!keys.empty()), peer(fake_arguments(share, keys)) {}

// The script travels in a file: a large scripted listing is past what one
// command-line argument may hold.
void FakePeer::faults(const std::string& json) const {
    // The process id and the port keep test processes and peers that run side by side from sharing
    // a file.
    auto file = std::filesystem::temp_directory_path() /
                ("dav-faults-" + std::to_string(::getpid()) + "-" + std::to_string(peer.ports()[0]) + ".json");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // curl reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json;
    // -k accepts the self-signed certificate of a TLS peer, and --data-binary sends the file's
    // bytes unchanged.
    run_curl({"-s", "-k", "-X", "POST", "--data-binary", std::string("@") + file.string(), origin() + "/_control"});
    std::filesystem::remove(file);
}

void FakePeer::release() const { run_curl({"-s", "-k", "-X", "POST", origin() + "/_release"}); }

std::string FakePeer::request_log() const { return run_curl({"-s", "-k", origin() + "/_log"}); }

void write_file(const std::filesystem::path& root, const std::string& relative, const std::string& content) {
    // Appending an absolute path would replace `root`. relative_path() drops the leading slash, so
    // "/a/x" lands in root/a/x.
    std::filesystem::path file = root / std::filesystem::path(relative).relative_path();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

} // namespace quillmoor::testing::dav
