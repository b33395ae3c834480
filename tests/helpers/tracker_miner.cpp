/*
 * Runs a private D-Bus daemon, and on request Tracker's miner and extractor, inside a temporary
 * home. The constructor writes the settings first, then starts the bus, whose printed address goes
 * into the environment of the programs started after it. Tests then poll the index over that bus
 * until enough files are extracted. The destructor stops the children in reverse order and waits
 * for each.
 */
#include "helpers/tracker_miner.hpp"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <libtracker-sparql/tracker-sparql.h>

#include "search/tracker/miner_health.hpp"
#include "search/tracker/sparql_query.hpp"

namespace quillmoor::testing {

namespace {

using search::tracker::GErrorPtr;
using search::tracker::GRef;

// A session bus that lets every peer talk to every other. It can start the
// text extractor again (the miner asks for it when files wait and it has
// left after being idle), and optionally every service installed on the
// machine, the miner among them, as a desktop session can.
std::string bus_config(const std::filesystem::path& dir, bool standard_services) {
    // With unix:dir the daemon picks the socket's name below the folder itself, so start_bus() has
    // to read the address back.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type>"
           "<listen>unix:dir=" +
           dir.string() + "</listen><auth>EXTERNAL</auth><servicedir>" + (dir / "services").string() + "</servicedir>" +
           (standard_services ? "<standard_session_servicedirs/>" : "") +
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

// Writes the folders as GVariant text for the key file: /a and /b give "['/a', '/b']". An empty
// array has no element to tell its type, so it is spelled with one, "@as []".
std::string strv_literal(const std::vector<std::filesystem::path>& folders) {
    std::string text = "[";
    for (std::size_t i = 0; i < folders.size(); ++i) text += (i ? ", '" : "'") + folders[i].string() + "'";
    return folders.empty() ? "@as []" : text + "]";
}

// Creates the parent folders too, so callers can name files in folders such as services that do
// not exist yet.
void write_text(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The error may be null, as when a stream ends without one. Its message is copied into the
// exception before the caller's owner frees it.
[[noreturn]] void fail(const std::string& what, GError* error) {
    throw std::runtime_error(what + ": " + (error ? error->message : "unknown error"));
}

} // namespace

// The marker must equal the XDG_CONFIG_HOME entry that spawn() sets, or no thread would match. It
// holds this object's own temporary folder, so miners of other tests are left alone. Building it
// here relies on m_home being declared before m_priority.
TrackerMiner::TrackerMiner(std::vector<std::filesystem::path> indexed, Start start, Activation activation)
    : m_priority({"tracker-miner-fs-3", "tracker-extract-3", "gst-plugin-scanner"},
                 "XDG_CONFIG_HOME=" + (m_home / "config").string()) {
    // This is where GSettings' keyfile backend looks below XDG_CONFIG_HOME; spawn() selects that
    // backend.
    m_keyfile = m_home / "config/glib-2.0/settings/keyfile";
    write_text(m_keyfile, "[org/freedesktop/tracker/miner/files]\n"
                          "index-recursive-directories=" +
                              strv_literal(indexed) +
                              "\n"
                              "index-single-directories=@as []\n"
                              "index-applications=false\n"
                              "index-removable-devices=false\n"
                              "initial-sleep=0\n");
    // The bus comes first because it sets m_bus_address, which the miner needs in its environment.
    start_bus(activation);
    if (start == Start::Running) start_miner();
}

TrackerMiner::~TrackerMiner() {
    // The miners first, the bus they talk on last.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        g_subprocess_send_signal(it->get(), SIGTERM);
        // Waiting for the exit keeps the bus up until the miners have left, and keeps the
        // temporary home in place until the children are done with it.
        g_subprocess_wait(it->get(), nullptr, nullptr);
    }
}

search::tracker::MinerEndpoints TrackerMiner::endpoints() const { return {m_bus_address, m_keyfile}; }

// Starts a program with its home, XDG folders and bus pointing into the private session. The
// caller owns the returned reference. Standard output is piped because start_bus() reads the
// daemon's address from it.
GSubprocess* TrackerMiner::spawn(const std::vector<std::string>& argv) const {
    GRef<GSubprocessLauncher> launcher(g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    auto home = m_home.path();
    const std::pair<const char*, std::string> env[] = {
        {"HOME", home / "home"},           {"XDG_CONFIG_HOME", home / "config"},
        {"XDG_DATA_HOME", home / "data"},  {"XDG_CACHE_HOME", home / "cache"},
        {"XDG_RUNTIME_DIR", home / "run"}, {"TMPDIR", home / "tmp"},
        {"GSETTINGS_BACKEND", "keyfile"},  {"DBUS_SESSION_BUS_ADDRESS", m_bus_address},
    };
    for (const auto& [name, value] : env) g_subprocess_launcher_setenv(launcher.get(), name, value.c_str(), TRUE);
    for (const char* own : {"run", "tmp"}) {
        std::filesystem::create_directories(home / own);
        // The runtime folder has to belong to its user alone, with mode 0700, by the XDG rules.
        std::filesystem::permissions(home / own, std::filesystem::perms::owner_all);
    }
    std::vector<const gchar*> args;
    for (const auto& arg : argv) args.push_back(arg.c_str());
    // The argument array must end in a null pointer. The other pointers borrow from argv, which
    // outlives the call.
    args.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* child = g_subprocess_launcher_spawnv(launcher.get(), args.data(), &error);
    GErrorPtr owned(error);
    if (!child) fail("cannot start " + argv.front(), error);
    return child;
}

// A program the bus may start for the miner's name, which notes that it ran and never takes the name.
void TrackerMiner::write_stalled_miner() const {
    auto program = m_home / "stalled-miner.sh";
    // The touched file is what stand_in_started() looks for. The sleep then keeps the process
    // alive without a bus connection, so whoever asked for the name is left waiting.
    write_text(program, "#!/bin/sh\ntouch '" + (m_home / "stand-in-started").string() + "'\nexec sleep 30\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    write_text(m_home / "services/miner.service",
               "[D-BUS Service]\nName=org.freedesktop.Tracker3.Miner.Files\nExec=" + program.string() + "\n");
}

bool TrackerMiner::stand_in_started() const { return std::filesystem::exists(m_home / "stand-in-started"); }

// The configuration and service files are written before the daemon starts, so it finds them when
// it reads its folders. Returns once the address is known.
void TrackerMiner::start_bus(Activation activation) {
    auto config = m_home / "bus.conf";
    write_text(config, bus_config(m_home.path(), activation == Activation::Standard));
    // Written for every activation mode, so the extractor can be started on demand even where the
    // miner cannot.
    write_text(m_home / "services/extract.service", "[D-BUS Service]\nName=org.freedesktop.Tracker3.Miner.Extract\n"
                                                    "Exec=/usr/libexec/tracker-extract-3\n");
    if (activation == Activation::Stalled) write_stalled_miner();
    m_children.emplace_back(
        spawn({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()}));
    GRef<GDataInputStream> lines(g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_children.back().get())));
    GError* error = nullptr;
    // Blocks until the daemon prints its address. If it exits first, the stream ends and the
    // result is null with no error set, which fail() covers.
    gchar* address = g_data_input_stream_read_line(lines.get(), nullptr, nullptr, &error);
    GErrorPtr owned(error);
    if (!address) fail("the private D-Bus session did not start", error);
    m_bus_address = address;
    g_free(address);
}

// Needs start_bus() to have run: both programs find the session through m_bus_address.
void TrackerMiner::start_miner() {
    m_children.emplace_back(spawn({"/usr/libexec/tracker-miner-fs-3"}));
    m_children.emplace_back(spawn({"/usr/libexec/tracker-extract-3"}));
}

// Files below `folder` that the extractor has finished with (it stamps each
// with the hash of the extractor module that read it).
std::size_t TrackerMiner::indexed_count(const std::filesystem::path& folder) const {
    // A failure at any step counts as zero files, so a miner that is not ready yet just makes
    // wait_indexed() ask again. GLib wants a null error going into a call; one variable can serve
    // them all because a failed step returns before the next.
    GError* error = nullptr;
    GRef<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        m_bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    GErrorPtr bus_error(error);
    if (!bus) return 0;
    GRef<TrackerSparqlConnection> index(
        tracker_sparql_connection_bus_new(search::tracker::MINER_BUS_NAME, nullptr, bus.get(), &error));
    GErrorPtr index_error(error);
    if (!index) return 0;
    GRef<TrackerSparqlStatement> statement(tracker_sparql_connection_query_statement(
        index.get(),
        "SELECT (COUNT(?f) AS ?n) WHERE { ?f a nfo:FileDataObject ; nie:url ?url ; tracker:extractorHash ?h . "
        "FILTER (STRSTARTS(?url, ~prefix)) }",
        nullptr, &error));
    GErrorPtr statement_error(error);
    if (!statement) return 0;
    // Fills the ~prefix parameter of the query, so the folder's text needs no quoting inside the
    // SPARQL.
    tracker_sparql_statement_bind_string(statement.get(), "prefix",
                                         search::tracker::folder_uri_prefix(folder.string()).c_str());
    GRef<TrackerSparqlCursor> cursor(tracker_sparql_statement_execute(statement.get(), nullptr, &error));
    GErrorPtr execute_error(error);
    // A cursor starts before the first row and must be moved on once before the count in column 0
    // can be read.
    if (!cursor || !tracker_sparql_cursor_next(cursor.get(), nullptr, nullptr)) return 0;
    return static_cast<std::size_t>(tracker_sparql_cursor_get_integer(cursor.get(), 0));
}

// The clock is checked before the index, so a limit of zero answers false without a query.
bool TrackerMiner::wait_indexed(const std::filesystem::path& folder, std::size_t count,
                                std::chrono::seconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // More files than asked for also count as done.
        if (indexed_count(folder) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

} // namespace quillmoor::testing
