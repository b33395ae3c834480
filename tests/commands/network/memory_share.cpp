/*
 * Answers connector calls from a map of paths guarded by one mutex, which the test's own edits,
 * the listing gate and the call counters share. Calls that read or change the tree check the
 * password first, then take the lock. A listing passes the gate before it reads the tree, so a
 * test can hold it, edit entries and release it, and the held batch shows those edits. Operations
 * that need file contents, among others, answer with a fixed error.
 */
#include "commands/network/memory_share.hpp"

#include <chrono>

namespace quillmoor::testing {

using network::connector::ConnectionContext;
using network::connector::RemoteEntry;
using network::types::NetworkError;
using network::types::Result;

namespace {

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole string is the name.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The added slash keeps siblings apart: "/docs/b.txt" is below "/docs", but "/docs2" is not.
bool below(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
}

} // namespace

void MemoryShare::put(const std::string& path, std::int64_t size) {
    std::lock_guard lock(m_mutex);
    bool folder = path.ends_with('/');
    std::string clean = folder ? path.substr(0, path.size() - 1) : path;
    // The search starts at 1 to skip the leading slash, so no entry with an empty path is made.
    // For "/docs/b.txt" it stops at 5 and records "/docs" as a folder, then the line after the
    // loop adds the file.
    for (auto slash = clean.find('/', 1); slash != std::string::npos; slash = clean.find('/', slash + 1))
        m_tree[clean.substr(0, slash)] = {true, 0};
    m_tree[clean] = {folder, folder ? 0 : size};
}

void MemoryShare::remove(const std::string& path) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_tree, [&](const auto& entry) { return below(entry.first, path); });
}

void MemoryShare::hold_before_batch(int n) {
    std::lock_guard lock(m_mutex);
    m_hold_batch = n;
}

void MemoryShare::release() {
    std::lock_guard lock(m_mutex);
    // No batch has the number -1, so this frees the waiting listing and lets later ones pass
    // without stopping.
    m_hold_batch = -1;
    m_changed.notify_all();
}

bool MemoryShare::wait_until_held() {
    std::unique_lock lock(m_mutex);
    // Returns false if no listing reaches the gate within 60 seconds, so a test can fail instead
    // of hanging.
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_held; });
}

int MemoryShare::disconnect_calls() const {
    std::lock_guard lock(m_mutex);
    return m_disconnects;
}

int MemoryShare::finalize_calls() const {
    std::lock_guard lock(m_mutex);
    return m_finalizes;
}

void MemoryShare::wait_at_gate(int batch) {
    std::unique_lock lock(m_mutex);
    if (batch != m_hold_batch) return;
    m_held = true;
    m_changed.notify_all();
    // Waiting gives up the mutex, which lets put, remove and release run meanwhile. The predicate
    // tests the batch number, so a wake-up meant for wait_until_held does not open the gate.
    m_changed.wait(lock, [&] { return m_hold_batch != batch; });
    m_held = false;
}

network::types::ProtocolDescriptor MemoryShare::descriptor() const {
    network::types::ProtocolDescriptor d;
    d.id = m_id;
    d.display_name = m_display;
    network::types::ConnectionField host;
    host.key = "host";
    host.label = "Host";
    network::types::ConnectionField password;
    password.key = "password";
    password.label = "Password";
    password.secret = true;
    d.fields = {host, password};
    return d;
}

network::connector::EndpointIdentity MemoryShare::endpoint_identity(const support::json::Json& config) const {
    std::string host = config.contains("host") && config["host"].is_string() ? config["host"].get<std::string>() : "";
    return {m_id + "://" + host, host + " (" + m_id + ")"};
}

// An empty result means the password was accepted; callers return the error otherwise.
std::optional<NetworkError> MemoryShare::check_secrets(const ConnectionContext& ctx) const {
    if (ctx.secrets.is_object() && ctx.secrets.value("password", "") == m_password) return std::nullopt;
    return NetworkError::authentication_failed("wrong password");
}

asio::awaitable<Result<network::types::ConnectionProbe>> MemoryShare::test_connection(ConnectionContext ctx) {
    if (auto refused = check_secrets(ctx)) co_return std::unexpected(*refused);
    // The key is offered only after the password is accepted, and only if the test set one and the
    // caller supplied somewhere to put it.
    if (presented_key && ctx.server_key) ctx.server_key->offer(*presented_key);
    co_return network::types::ConnectionProbe{endpoint_identity(ctx.config).display, std::nullopt};
}

// Lists the tree from the cursor's position ("" at the start), `batch_size` entries at a time.
asio::awaitable<Result<models::change_item::ChangeSet>> MemoryShare::enumerate(ConnectionContext ctx,
                                                                               std::optional<std::string> cursor) {
    if (auto refused = check_secrets(ctx)) co_return std::unexpected(*refused);
    std::size_t from = cursor ? std::stoul(*cursor) : 0;
    // Must come before the lock below, because the gate locks the same mutex. It blocks the thread
    // instead of suspending the coroutine, so release has to be called from another thread.
    wait_at_gate(static_cast<int>(from / batch_size));
    std::lock_guard lock(m_mutex);
    // Checked after the gate, so an error set while a listing is held also fails that listing.
    if (enumerate_failure) co_return std::unexpected(*enumerate_failure);
    models::change_item::ChangeSet set;
    std::size_t index = 0;
    for (const auto& [path, entry] : m_tree) {
        if (index++ < from) continue;
        if (set.changes.size() == batch_size) break;
        models::change_item::ChangeItem item;
        item.remote_id = path;
        item.path = path;
        item.name = name_of(path);
        item.is_folder = entry.is_dir;
        if (!entry.is_dir) item.size = entry.size;
        set.changes.push_back(std::move(item));
    }
    // The cursor is a position in path order. With five entries and a batch size of 2, the calls
    // start at 0, 2 and 4; the last returns one entry, next reaches 5, and no cursor is set.
    std::size_t next = from + set.changes.size();
    set.has_more = next < m_tree.size();
    if (set.has_more) set.cursor = std::to_string(next);
    co_return set;
}

asio::awaitable<Result<void>> MemoryShare::delete_entry(ConnectionContext ctx, std::string path) {
    if (auto refused = check_secrets(ctx)) co_return std::unexpected(*refused);
    {
        // The lock ends with this block because remove takes the same non-recursive mutex and
        // would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        if (!m_tree.contains(path)) co_return std::unexpected(NetworkError::not_found(path));
    }
    remove(path);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> MemoryShare::create_folder(ConnectionContext ctx, std::string path) {
    if (auto refused = check_secrets(ctx)) co_return std::unexpected(*refused);
    // The trailing slash is what makes put store a folder; missing parents are added too.
    put(path + "/");
    co_return Result<void>{};
}

asio::awaitable<Result<std::optional<RemoteEntry>>> MemoryShare::stat(ConnectionContext ctx, std::string path) {
    if (auto refused = check_secrets(ctx)) co_return std::unexpected(*refused);
    std::lock_guard lock(m_mutex);
    auto it = m_tree.find(path);
    // A missing path is a successful answer holding no entry, unlike delete_entry, which reports
    // not_found.
    if (it == m_tree.end()) co_return std::optional<RemoteEntry>{};
    co_return RemoteEntry{path, name_of(path), it->second.is_dir, std::nullopt, std::nullopt};
}

// Counts the call whatever the secrets are, as disconnect does.
asio::awaitable<Result<void>> MemoryShare::finalize_sync(ConnectionContext) {
    std::lock_guard lock(m_mutex);
    ++m_finalizes;
    co_return Result<void>{};
}

asio::awaitable<Result<void>> MemoryShare::disconnect(ConnectionContext) {
    std::lock_guard lock(m_mutex);
    ++m_disconnects;
    co_return Result<void>{};
}

// This and the six operations after it fail at once, without checking the password or touching the
// tree.
asio::awaitable<Result<std::filesystem::path>> MemoryShare::download_to_temp(ConnectionContext, std::string,
                                                                             std::filesystem::path) {
    co_return std::unexpected(NetworkError::other("not kept"));
}
asio::awaitable<Result<void>> MemoryShare::download_to_file(ConnectionContext, std::string, std::filesystem::path) {
    co_return std::unexpected(NetworkError::other("not kept"));
}
asio::awaitable<Result<RemoteEntry>> MemoryShare::upload(ConnectionContext, std::filesystem::path, std::string) {
    co_return std::unexpected(NetworkError::other("not kept"));
}
asio::awaitable<Result<void>> MemoryShare::rename(ConnectionContext, std::string, std::string) {
    co_return std::unexpected(NetworkError::other("not kept"));
}
asio::awaitable<Result<void>> MemoryShare::move_entry(ConnectionContext, std::string, std::string) {
    co_return std::unexpected(NetworkError::other("not kept"));
}
asio::awaitable<Result<std::vector<RemoteEntry>>> MemoryShare::list_children(ConnectionContext, std::string) {
    co_return std::unexpected(NetworkError::other("not kept"));
}
asio::awaitable<Result<void>> MemoryShare::copy_entry(ConnectionContext, std::string, std::string) {
    co_return std::unexpected(NetworkError::other("not kept"));
}

} // namespace quillmoor::testing
