/*
 * Runs the same file tree on a local folder, a WebDAV share and an S3 bucket, so a transfer can be
 * tested between any two of them. TapConnector wraps a real connector and lets a test break or
 * alter single calls on the way through, while the rest goes to the real server. ShareRig starts
 * the servers, fills them, adds the three sources and waits until their first sync is over. After
 * that its helpers take a Kind and a path relative to the source, and hide how each place stores
 * and names its files.
 */
#include "commands/file_operations/share_rig.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cloud/credentials/credentials.hpp"
#include "network/s3/connector.hpp"
#include "network/webdav/connector.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/sources.hpp"

namespace quillmoor::testing {

namespace fs = std::filesystem;
using network::connector::ConnectionContext;
using network::connector::RemoteEntry;
using network::types::NetworkError;
using network::types::Result;

// Built once and shared by reference, so every place is filled with, and compared against, the
// same content. The file in sub makes a transfer create a folder, and the different lengths tell
// the files apart by size.
const Tree& sample_tree() {
    static const Tree tree{{"a.txt", "alpha"}, {"b.txt", "bravo, a little longer"}, {"sub/c.txt", "charlie below"}};
    return tree;
}

std::vector<std::string> keys_of(const Tree& tree) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : tree) keys.push_back(key);
    return keys;
}

const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::Local: return "local";
    case Kind::WebDav: return "webdav";
    case Kind::S3: return "s3";
    }
    return "?";
}

// The setters lock because a test changes these fields while connector calls may be running on
// other threads.
void TapConnector::set_fault(Fault fault) {
    std::lock_guard lock(m_mutex);
    m_fault = std::move(fault);
}

void TapConnector::set_on_upload(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(m_mutex);
    m_on_upload = std::move(hook);
}

void TapConnector::set_short_uploads(bool on) {
    std::lock_guard lock(m_mutex);
    m_short = on;
}

void TapConnector::add_listed(const std::string& folder, RemoteEntry entry) {
    std::lock_guard lock(m_mutex);
    m_listed[folder].push_back(std::move(entry));
}

// Returns the tap to plain forwarding, so a test can break one transfer and then run the next one
// undisturbed.
void TapConnector::clear() {
    std::lock_guard lock(m_mutex);
    m_fault = nullptr;
    m_on_upload = nullptr;
    m_short = false;
    m_listed.clear();
}

// The function is copied under the lock and called after its release. It may therefore call the
// setters of this same tap, which would deadlock on the mutex otherwise, and a slow one does not
// hold up other calls.
std::optional<NetworkError> TapConnector::fault_for(const std::string& op, const std::string& path) {
    Fault fault;
    {
        std::lock_guard lock(m_mutex);
        fault = m_fault;
    }
    return fault ? fault(op, path) : std::nullopt;
}

// Forwards with no chance of a fault, as the other calls without a fault_for line do. The
// awaitable is lazy: the inner call starts to run only at co_await.
asio::awaitable<Result<network::types::ConnectionProbe>> TapConnector::test_connection(ConnectionContext ctx) {
    auto call = m_inner->test_connection(std::move(ctx));
    co_return co_await std::move(call);
}

asio::awaitable<Result<models::change_item::ChangeSet>> TapConnector::enumerate(ConnectionContext ctx,
                                                                                std::optional<std::string> cursor) {
    auto call = m_inner->enumerate(std::move(ctx), std::move(cursor));
    co_return co_await std::move(call);
}

asio::awaitable<Result<fs::path>> TapConnector::download_to_temp(ConnectionContext ctx, std::string path,
                                                                 fs::path dir) {
    // Both download methods ask under the same operation name, so one fault covers a download
    // whichever way it is made. The check comes before `path` is moved away.
    if (auto fault = fault_for("download", path)) co_return std::unexpected(*fault);
    auto call = m_inner->download_to_temp(std::move(ctx), std::move(path), std::move(dir));
    co_return co_await std::move(call);
}

asio::awaitable<Result<void>> TapConnector::download_to_file(ConnectionContext ctx, std::string path, fs::path file) {
    if (auto fault = fault_for("download", path)) co_return std::unexpected(*fault);
    auto call = m_inner->download_to_file(std::move(ctx), std::move(path), std::move(file));
    co_return co_await std::move(call);
}

asio::awaitable<Result<RemoteEntry>> TapConnector::upload(ConnectionContext ctx, fs::path local, std::string path) {
    std::function<void(const std::string&)> hook;
    bool cut;
    {
        // Takes both settings in one go, so a change made while this upload runs affects only
        // later ones.
        std::lock_guard lock(m_mutex);
        hook = m_on_upload;
        cut = m_short;
    }
    // The hook runs before the fault is asked for, so it sees every attempt, including those that
    // are then refused, and it can set a fault that already applies to this upload.
    if (hook) hook(path);
    if (auto fault = fault_for("upload", path)) co_return std::unexpected(*fault);
    if (cut) {
        // A transfer that lost its last byte on the way.
        fs::path shorter = local;
        // Appends to the whole name, so a.txt gives a.txt.short beside the original. The original
        // is never cut, which lets a test check that the source survived.
        shorter += ".short";
        fs::copy_file(local, shorter, fs::copy_options::overwrite_existing);
        // Drops one byte: "alpha" goes out as 4 bytes instead of 5. The file must hold at least
        // one byte.
        fs::resize_file(shorter, fs::file_size(shorter) - 1);
        // `shorter` is passed as a copy because the path is needed again to remove the file, which
        // happens only after the upload has finished reading it.
        auto call = m_inner->upload(std::move(ctx), shorter, std::move(path));
        auto sent = co_await std::move(call);
        fs::remove(shorter);
        co_return sent;
    }
    auto call = m_inner->upload(std::move(ctx), std::move(local), std::move(path));
    co_return co_await std::move(call);
}

asio::awaitable<Result<void>> TapConnector::rename(ConnectionContext ctx, std::string from, std::string name) {
    // Asked with the old path, whereas a move is asked with its destination. A fault function has
    // to compare against the right one.
    if (auto fault = fault_for("rename", from)) co_return std::unexpected(*fault);
    auto call = m_inner->rename(std::move(ctx), std::move(from), std::move(name));
    co_return co_await std::move(call);
}

asio::awaitable<Result<void>> TapConnector::move_entry(ConnectionContext ctx, std::string from, std::string to) {
    // A fault for "move" stops the call before anything happens on the server. One for "moved"
    // strikes afterwards, when the entry is already at its new place.
    if (auto fault = fault_for("move", to)) co_return std::unexpected(*fault);
    // `to` is copied here and not moved, because the check after the move needs it again.
    auto call = m_inner->move_entry(std::move(ctx), std::move(from), to);
    auto moved = co_await std::move(call);
    // "moved": the move happened but its answer is lost on the way back.
    if (auto lost = fault_for("moved", to); moved && lost) co_return std::unexpected(*lost);
    co_return moved;
}

asio::awaitable<Result<void>> TapConnector::delete_entry(ConnectionContext ctx, std::string path) {
    if (auto fault = fault_for("delete", path)) co_return std::unexpected(*fault);
    auto call = m_inner->delete_entry(std::move(ctx), std::move(path));
    co_return co_await std::move(call);
}

asio::awaitable<Result<void>> TapConnector::create_folder(ConnectionContext ctx, std::string path) {
    auto call = m_inner->create_folder(std::move(ctx), std::move(path));
    co_return co_await std::move(call);
}

asio::awaitable<Result<std::vector<RemoteEntry>>> TapConnector::list_children(ConnectionContext ctx,
                                                                              std::string folder) {
    std::vector<RemoteEntry> extra;
    {
        std::lock_guard lock(m_mutex);
        // The folder must be spelled exactly as the caller will ask for it. The entries are
        // copied, so the lock is not held while the server answers.
        if (auto it = m_listed.find(folder); it != m_listed.end()) extra = it->second;
    }
    auto call = m_inner->list_children(std::move(ctx), folder);
    auto listed = co_await std::move(call);
    // Added entries come after the real ones and may repeat a name that is already there. A
    // listing that failed stays a failure.
    if (listed) listed->insert(listed->end(), extra.begin(), extra.end());
    co_return listed;
}

asio::awaitable<Result<std::optional<RemoteEntry>>> TapConnector::stat(ConnectionContext ctx, std::string path) {
    auto call = m_inner->stat(std::move(ctx), std::move(path));
    co_return co_await std::move(call);
}

asio::awaitable<Result<std::optional<RemoteEntry>>> TapConnector::stat_file(ConnectionContext ctx, std::string path) {
    auto call = m_inner->stat_file(std::move(ctx), std::move(path));
    co_return co_await std::move(call);
}

asio::awaitable<Result<void>> TapConnector::copy_entry(ConnectionContext ctx, std::string from, std::string to) {
    auto call = m_inner->copy_entry(std::move(ctx), std::move(from), std::move(to));
    co_return co_await std::move(call);
}

asio::awaitable<Result<void>> TapConnector::finalize_sync(ConnectionContext ctx) {
    auto call = m_inner->finalize_sync(std::move(ctx));
    co_return co_await std::move(call);
}

namespace {

// Binary mode writes the content byte for byte, so sizes can be compared between places. The
// stream is a temporary and is closed when the statement ends.
void write_local(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_local(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keys are relative to `root`, such as sub/c.txt, so the result can be compared directly with
// sample_tree. A root that does not exist gives an empty tree instead of an exception, and an
// error on the way ends the walk with what was found so far.
Tree local_tree(const fs::path& root) {
    Tree tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) tree[fs::relative(it->path(), root).string()] = read_local(it->path());
    return tree;
}

} // namespace

// The order matters. The taps are registered before any source is added, so the first sync already
// goes through them, and each tree is written to all three places before that, so the sync finds
// the files.
ShareRig::ShareRig(const std::vector<std::string>& trees) {
    dav_tap = std::make_shared<TapConnector>(
        network::webdav::make_webdav_connector(f.cat.db(), f.runtime.blocking_pool().get_executor()));
    s3_tap = std::make_shared<TapConnector>(network::s3::make_s3_connector());
    f.connectors->register_connector(dav_tap);
    f.connectors->register_connector(s3_tap);
    m_local = f.tree.path() / "local";
    fs::create_directories(m_local);
    moto = PeerProcess::moto();
    bucket = s3_context(moto->port(), "transfer-bucket");
    // A PUT with an empty key addresses the bucket itself and creates it; the object uploads below
    // need it to exist.
    EXPECT_EQ(signed_request(f.runtime, bucket, "PUT", "").status, 200);
    for (const auto& name : trees)
        for (const auto& [relative, content] : sample_tree()) {
            write_local(m_local / name / relative, content);
            dav::write_file(dir.share(), name + "/" + relative, content);
            EXPECT_EQ(signed_request(f.runtime, bucket, "PUT", name + "/" + relative, content).status, 200);
        }
    // Each write into the share is followed by a grant, here once for all trees and in make_folder
    // and put once per change.
    dir.grant();
    apache = std::make_unique<dav::ApachePeer>(dir);
    m_local_id = f.add(m_local);
    // Waiting here lets a test start with rows already in the catalogue and no indexing in
    // progress.
    EXPECT_TRUE(f.wait_for_event("indexing-complete", m_local_id));
    m_dav_id =
        add_share({{"protocol", "webdav"},
                   {"config", {{"server_url", apache->http_url()}, {"username", dav::USER}, {"allow_insecure", true}}},
                   {"secrets", {{"password", dav::PASSWORD}}}});
    m_s3_id =
        add_share({{"protocol", "s3"}, {"config", bucket.config}, {"secrets", bucket.secrets}, {"name", "Bucket"}});
}

ShareRig::~ShareRig() {
    // Credentials are deleted by key alone and would outlive the temporary catalogue. The keys are
    // read from the source rows, so this has to happen in the destructor body, while `f` still
    // exists. A source without a stored key is skipped.
    for (auto id : {m_dav_id, m_s3_id}) {
        auto stored = persistence::sources::get_source(f.cat.db(), id);
        if (stored && *stored && (*stored)->network() && (*stored)->network()->credential_key)
            cloud::credentials::delete_credential(*(*stored)->network()->credential_key);
    }
}

std::int64_t ShareRig::add_share(const support::json::Json& args) {
    auto out = f.invoke("add_network_source", args);
    EXPECT_TRUE(out) << out.error();
    // A command can succeed as a call and still answer with another type than "success", such as a
    // refused connection, so both are checked. The id 0 then stands for no source.
    if (!out || (*out)["type"] != "success") return 0;
    auto id = (*out)["source"]["id"].get<std::int64_t>();
    EXPECT_TRUE(f.wait_for_event("cloud-sync-completed", id, 1));
    // The completion event may arrive before the run has put itself away. Waiting for the idle
    // status and for the run to be gone keeps a test from colliding with the end of the first
    // sync.
    EXPECT_TRUE(eventually([&] { return f.status_of(id) == "idle" && !f.network_runs->running(id); }));
    return id;
}

std::int64_t ShareRig::source(Kind kind) const {
    return kind == Kind::Local ? m_local_id : kind == Kind::WebDav ? m_dav_id : m_s3_id;
}

// Local paths are absolute on disk, while share paths start at the share's own root: folder "sub"
// becomes /sub and an empty folder becomes a single slash.
std::string ShareRig::folder_path(Kind kind, const std::string& folder) const {
    if (kind == Kind::Local) return folder.empty() ? m_local.string() : (m_local / folder).string();
    return "/" + folder;
}

support::json::Json ShareRig::destination(Kind kind, const std::string& folder) const {
    if (kind == Kind::Local) return {{"type", "local"}, {"path", folder_path(kind, folder)}};
    return {{"type", "network"}, {"sourceId", source(kind)}, {"folderPath", folder_path(kind, folder)}};
}

// Nothing is done for S3, where a folder comes into being through the keys below it and needs no
// object of its own.
void ShareRig::make_folder(Kind kind, const std::string& folder) {
    if (kind == Kind::Local) fs::create_directories(m_local / folder);
    if (kind == Kind::WebDav) {
        fs::create_directories(dir.share() / folder);
        dir.grant();
    }
}

// Writes behind the application's back, straight to the disk or server, so the catalogue does not
// know of the file until a sync or command looks.
void ShareRig::put(Kind kind, const std::string& relative, const std::string& content) {
    if (kind == Kind::Local) write_local(m_local / relative, content);
    if (kind == Kind::WebDav) {
        dav::write_file(dir.share(), relative, content);
        dir.grant();
    }
    if (kind == Kind::S3) {
        EXPECT_EQ(signed_request(f.runtime, bucket, "PUT", relative, content).status, 200);
    }
}

Tree ShareRig::tree_at(Kind kind, const std::string& folder) {
    if (kind == Kind::Local) return local_tree(m_local / folder);
    if (kind == Kind::WebDav) return local_tree(dir.share() / folder);
    Tree tree;
    // S3 has no tree to walk on disk, so folders still to be listed wait on a stack. The listing
    // goes through the tap and therefore also shows entries given to add_listed.
    std::vector<std::string> stack{"/" + folder};
    while (!stack.empty()) {
        auto current = stack.back();
        stack.pop_back();
        auto listed = block_on(f.runtime, s3_tap->list_children(bucket, current));
        // A failed listing ends the walk and returns what was read so far, which then differs from
        // a complete tree in the test's comparison.
        if (!listed) break;
        for (const auto& entry : *listed) {
            if (entry.is_dir) {
                stack.push_back(entry.path);
                continue;
            }
            // Object keys have no leading slash, so the first character of the entry's path is
            // dropped.
            auto answer = signed_request(f.runtime, bucket, "GET", entry.path.substr(1));
            // Skips the slash in front, the folder name and the slash after it. With folder "one",
            // the path /one/sub/c.txt loses 3 + 2 characters and leaves sub/c.txt, the same form
            // that local_tree gives.
            tree[entry.path.substr(folder.size() + 2)] = answer.body;
        }
    }
    return tree;
}

bool ShareRig::exists(Kind kind, const std::string& relative) {
    if (kind == Kind::Local) return fs::exists(m_local / relative);
    if (kind == Kind::WebDav) return fs::exists(dir.share() / relative);
    // A stat that fails and an entry that is not there both read as false.
    auto entry = block_on(f.runtime, s3_tap->stat(bucket, "/" + relative));
    return entry && entry->has_value();
}

std::vector<std::string> ShareRig::rows_at(Kind kind, const std::string& folder) {
    // The closing slash keeps a folder named one from also matching the rows of one2.
    std::string prefix = folder_path(kind, folder) + "/";
    auto read = f.cat.db().with_connection_mut(
        [&](persistence::Connection& c) -> persistence::DbResult<std::vector<std::string>> {
            // The prefix is compared with substr and not with LIKE, which would treat an
            // underscore or percent sign in a folder name as a wildcard and ignore ASCII case. A
            // missing remote_id falls back to the path, so it counts as equal in the check below.
            auto stmt = TRY(c.prepare("SELECT path, COALESCE(remote_id, path) FROM files WHERE source_id = ?1 AND "
                                      "substr(path, 1, length(?2)) = ?2 ORDER BY path"));
            TRY(stmt.bind_all(source(kind), prefix));
            std::vector<std::string> paths;
            while (TRY(stmt.step())) {
                auto path = *stmt.get<std::string>(0);
                // A share row names its file by the same path in both columns.
                if (kind != Kind::Local && *stmt.get<std::string>(1) != path) path += " (remote id differs)";
                // A differing remote id is appended to the path as text, so it shows up in the
                // test's comparison as a wrong name rather than passing unnoticed.
                paths.push_back(path.substr(prefix.size()));
            }
            return paths;
        });
    // A failed query gives one entry that is no file name of the trees, so a test that expects no
    // rows cannot pass by mistake.
    return read ? *read : std::vector<std::string>{"error"};
}

// Gives 0 when the source has no row at this path. The path becomes part of the SQL text and must
// not contain a single quote.
std::int64_t ShareRig::row_id(Kind kind, const std::string& relative) {
    std::string path = folder_path(kind, relative);
    return f.count(fmt::format("SELECT COALESCE((SELECT id FROM files WHERE source_id = {} AND path = '{}'), 0)",
                               source(kind), path));
}

// A call that fails outright is turned into an answer with a type and a message, so a test can
// read the type in every case and shows the error text when it does not match.
support::json::Json answer_of(ShareRig& rig, const char* command, const support::json::Json& args) {
    auto out = rig.f.invoke(command, args);
    EXPECT_TRUE(out) << command << ": " << out.error();
    using Json = support::json::Json;
    return out ? Json(*out) : Json{{"type", "command failed"}, {"message", out.error()}};
}

} // namespace quillmoor::testing
