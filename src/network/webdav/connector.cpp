/*
 * Runs the single-item operations on a WebDAV share (probe, stat, list, create, delete, move,
 * copy, rename) and closes a sync by committing its ETag journal. The remote operations turn the
 * caller's context into a Session through open_session, build URLs under the endpoint's base, and
 * hand the request to send, propfind, list_folder or transfer. Move, copy and rename all go
 * through move_or_copy, which holds the root checks and the conflict handling. Failures travel as
 * Result values, with CO_TRY_ASSIGN leaving the coroutine at the first error. Catalogue work in
 * finalize_sync goes through run_blocking, so it does not run on the coroutine's own executor.
 */
#include "network/webdav/connector.hpp"

#include <fmt/format.h>

#include "cloud/credentials/credentials.hpp"
#include "network/transport/build_client.hpp"
#include "network/webdav/descriptor.hpp"
#include "persistence/webdav/journal.hpp"
#include "support/log.hpp"

namespace quillmoor::network::webdav {

namespace {

std::shared_ptr<spdlog::logger> log() { return support::log::get("quillmoor_lib::network::webdav"); }

// Takes what follows the last slash: "docs/a.txt" gives "a.txt", and a path with no slash is
// returned whole. A path ending in a slash gives an empty name.
std::string name_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The verb is placed straight into the message, so it must be a bare infinitive: "delete" reads
// "Refusing to delete the root of the share".
NetworkError refuse_root(std::string_view verb) {
    return NetworkError::other(fmt::format("Refusing to {} the root of the share", verb));
}

} // namespace

// Returns a callable and touches no credentials itself; the key is loaded, or created on first
// use, each time the callable is invoked. That call can block, so it belongs on the blocking pool.
FingerprintKeySource system_fingerprint_key() {
    return []() -> std::expected<persistence::webdav::FingerprintKey, std::string> {
        auto key = cloud::credentials::load_or_create_fingerprint_key();
        if (!key) return std::unexpected(key.error().display());
        return persistence::webdav::FingerprintKey{key->k0, key->k1};
    };
}

WebDavConnector::WebDavConnector(std::optional<persistence::store::Database> db, http::Client verifying,
                                 http::Client trusting, asio::any_io_executor blocking,
                                 FingerprintKeySource fingerprint_key)
    : m_db(std::move(db)), m_verifying(std::move(verifying)), m_trusting(std::move(trusting)),
      m_blocking(std::move(blocking)), m_fingerprint_key(std::move(fingerprint_key)) {}

std::shared_ptr<WebDavConnector> make_webdav_connector(std::optional<persistence::store::Database> db,
                                                       asio::any_io_executor blocking) {
    // The order matters, since both clients have the same type: the certificate-verifying one
    // comes first, the trusting one second. Swapping them would compile and silently reverse the
    // endpoint's trust setting.
    return std::make_shared<WebDavConnector>(std::move(db), transport::build_client(false),
                                             transport::build_client(true), std::move(blocking));
}

void register_webdav_connector(registry::ConnectorRegistry& registry, std::optional<persistence::store::Database> db,
                               asio::any_io_executor blocking) {
    registry.register_connector(make_webdav_connector(std::move(db), std::move(blocking)));
}

types::ProtocolDescriptor WebDavConnector::descriptor() const { return webdav_protocol_descriptor(); }

connector::EndpointIdentity WebDavConnector::endpoint_identity(const support::json::Json& config) const {
    return path::endpoint_identity(config);
}

// Parses the endpoint anew on each call, so a changed config or secret takes effect on the next
// operation with no state to refresh in the connector.
Result<Session> WebDavConnector::open_session(const ConnectionContext& ctx) const {
    auto endpoint = path::parse_endpoint(ctx.config, ctx.secrets);
    if (!endpoint) return std::unexpected(endpoint.error());
    Session session{*std::move(endpoint), ctx.source_id, ctx.stop_requests};
    // A context without a latch leaves the Session's own new one in place, so server_key is not
    // overwritten with null here.
    if (ctx.server_key) session.server_key = ctx.server_key;
    return session;
}

// Proves the share reachable with a Depth 0 PROPFIND, which asks about the base alone and not its
// contents. The session must be marked fresh before that request, or a pooled connection could
// answer for settings that were not tested.
asio::awaitable<Result<types::ConnectionProbe>> WebDavConnector::test_connection(ConnectionContext ctx) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    session.fresh_connections = true;
    const std::string base = session.endpoint.base.serialize();
    log()->info("webdav: testing connection to {} (trust_self_signed={})", base, session.endpoint.trust);
    log()->debug("webdav: connecting to {} as user='{}'", base, session.endpoint.username);
    auto entries = co_await propfind(session, session.endpoint.base, "0");
    if (!entries) {
        log()->error("webdav: connection test failed for {}: {}", base, entries.error().display());
        co_return std::unexpected(entries.error());
    }
    log()->info("webdav: connection test succeeded for {}", base);
    co_return types::ConnectionProbe{path::endpoint_identity(ctx.config).display, std::nullopt};
}

asio::awaitable<Result<std::optional<std::string>>> WebDavConnector::observe_certificate_pin(ConnectionContext ctx) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    // Plain http has no key to observe, and a verifying endpoint needs no pin, so both return an
    // empty success without contacting the server.
    if (!session.endpoint.trust || session.endpoint.base.scheme != "https") co_return std::nullopt;
    // Nothing is stored here: the caller keeps the pin with the source.
    session.source_id.reset();
    // The stored pin is dropped and the latch replaced so that the request is not held to a key
    // known earlier: the aim is to learn the key presented now.
    session.endpoint.pinned_key.reset();
    session.server_key = std::make_shared<http::PinLatch>();
    http::Request request;
    request.method = "PROPFIND";
    request.url = session.endpoint.base.serialize();
    request.headers = {{"Depth", "0"}};
    CO_TRY_ASSIGN(auto answer, co_await send(session, std::move(request)));
    // The status is not examined, because the key is seen during the TLS handshake: a 401 answer
    // can still carry the pin.
    co_return answer.observed_pin;
}

asio::awaitable<Result<std::optional<RemoteEntry>>> WebDavConnector::stat(ConnectionContext ctx, std::string path) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    CO_TRY_ASSIGN(auto target, path::build_url(session.endpoint.base, path, false));
    auto entries = co_await propfind(session, std::move(target), "0");
    if (!entries) {
        // Not found and permission denied both become an empty success, so a caller cannot tell
        // them apart here; other errors, such as a failed connection, stay errors.
        auto kind = entries.error().kind;
        if (kind == types::NetworkErrorKind::NotFound || kind == types::NetworkErrorKind::PermissionDenied)
            co_return std::nullopt;
        co_return std::unexpected(entries.error());
    }
    if (entries->empty()) co_return std::nullopt;
    RemoteEntry entry = std::move(entries->front());
    // The entry takes the caller's spelling of the path in place of the one derived from the
    // server's answer, so the result matches what was asked for.
    entry.path = path;
    entry.name = name_of(path);
    co_return entry;
}

asio::awaitable<Result<std::vector<RemoteEntry>>> WebDavConnector::list_children(ConnectionContext ctx,
                                                                                 std::string folder_path) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    CO_TRY_ASSIGN(auto listing, co_await list_folder(session, folder_path));
    // Gathers the children into memory at once, and can itself fail. Only the plain entries are
    // passed on: ETags, unreadable names and leftover uploads from the listing are left behind.
    CO_TRY_ASSIGN(auto tagged, listing.children.all());
    std::vector<RemoteEntry> children;
    children.reserve(tagged.size());
    for (auto& child : tagged) children.push_back(std::move(child.entry));
    co_return children;
}

// Creating a folder that already exists counts as success, so the call can be repeated.
asio::awaitable<Result<void>> WebDavConnector::create_folder(ConnectionContext ctx, std::string path) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    CO_TRY_ASSIGN(auto target, path::build_url(session.endpoint.base, path, true));
    http::Request request;
    request.method = "MKCOL";
    request.url = target.serialize();
    CO_TRY_ASSIGN(auto answer, co_await send(session, std::move(request)));
    if (answer.ok()) co_return Result<void>{};
    if (answer.status == 405) {
        // 405 says something is there already: only a folder makes that success.
        if (co_await is_collection(session, path)) co_return Result<void>{};
        co_return std::unexpected(NetworkError::already_exists(path));
    }
    co_return std::unexpected(map_answer(answer, "MKCOL"));
}

asio::awaitable<Result<void>> WebDavConnector::delete_entry(ConnectionContext ctx, std::string path) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    CO_TRY_ASSIGN(auto canonical, path::canonical_path(path));
    // The check uses the canonical form, so a different spelling that reduces to the empty path is
    // refused too. It must come before any request, since deleting the base would remove the whole
    // share.
    if (canonical.empty()) co_return std::unexpected(refuse_root("delete"));
    // The URL is built differently for a folder and a file, so the kind is asked of the server
    // first, at the cost of an extra request.
    bool folder = co_await is_collection(session, canonical);
    CO_TRY_ASSIGN(auto target, path::build_url(session.endpoint.base, canonical, folder));
    http::Request request;
    request.method = "DELETE";
    request.url = target.serialize();
    CO_TRY_ASSIGN(auto answer, co_await send(session, std::move(request)));
    if (answer.ok()) co_return Result<void>{};
    // A missing item is reported as an error, not as a deletion already done, and names the path
    // as the caller wrote it.
    if (answer.status == 404) co_return std::unexpected(NetworkError::not_found(path));
    co_return std::unexpected(map_answer(answer, "DELETE"));
}

asio::awaitable<Result<void>> WebDavConnector::move_or_copy(ConnectionContext ctx, std::string method, std::string from,
                                                            std::string to, bool overwrite) {
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    CO_TRY_ASSIGN(auto source, path::canonical_path(from));
    CO_TRY_ASSIGN(auto destination, path::canonical_path(to));
    const bool copy = method == "COPY";
    if (source.empty()) co_return std::unexpected(refuse_root(copy ? "copy" : "move"));
    // An empty destination is the root itself, which a MOVE or COPY with overwrite would replace.
    if (destination.empty()) co_return std::unexpected(refuse_root("replace"));
    bool folder = co_await is_collection(session, source);
    CO_TRY_ASSIGN(auto from_url, path::build_url(session.endpoint.base, source, folder));
    // The destination takes the source's kind, as it may not exist yet and so cannot be asked.
    CO_TRY_ASSIGN(auto to_url, path::build_url(session.endpoint.base, destination, folder));
    auto moved = co_await transfer(session, method, std::move(from_url), std::move(to_url), overwrite);
    // Recognises the conflict by the text ending that map_status gives its messages, "{context}
    // (HTTP {status})"; changing that format would turn a taken name into a general error. With
    // overwrite on, a 412 is passed through unchanged.
    if (!moved && !overwrite && moved.error().message.ends_with("(HTTP 412)"))
        co_return std::unexpected(NetworkError::already_exists(destination));
    co_return moved;
}

// Passes overwrite as true, unlike rename, so an item already at the destination may be replaced.
asio::awaitable<Result<void>> WebDavConnector::move_entry(ConnectionContext ctx, std::string from, std::string to) {
    co_return co_await move_or_copy(std::move(ctx), "MOVE", std::move(from), std::move(to), true);
}

asio::awaitable<Result<void>> WebDavConnector::copy_entry(ConnectionContext ctx, std::string from, std::string to) {
    co_return co_await move_or_copy(std::move(ctx), "COPY", std::move(from), std::move(to), true);
}

// A rename never replaces what already has the new name: "Overwrite: F",
// and the server's 412 is reported as the name being taken.
asio::awaitable<Result<void>> WebDavConnector::rename(ConnectionContext ctx, std::string from, std::string new_name) {
    // A slash or a dot name would let a rename move the item to another folder, so these are
    // rejected before any request.
    if (new_name.empty() || new_name == "." || new_name == ".." || new_name.find('/') != std::string::npos)
        co_return std::unexpected(NetworkError::other(fmt::format("Invalid name: {}", new_name)));
    std::size_t slash = from.rfind('/');
    // Keeps the parent folder: "docs/a.txt" with "b.txt" gives "docs/b.txt". With no slash, or
    // only a leading one as in "/a.txt", the item sits in the root and the new name is the whole
    // path. This must be built before `from` is moved away below.
    std::string to = slash != std::string::npos && slash != 0 ? from.substr(0, slash) + "/" + new_name : new_name;
    co_return co_await move_or_copy(std::move(ctx), "MOVE", std::move(from), std::move(to), false);
}

asio::awaitable<Result<void>> WebDavConnector::finalize_sync(ConnectionContext ctx) {
    // Without a catalogue or a source id there is no journal to commit, which is a success and not
    // an error.
    if (!m_db || !ctx.source_id) co_return Result<void>{};
    auto db = *m_db;
    std::int64_t id = *ctx.source_id;
    auto work = [db, id]() -> std::expected<std::pair<std::int64_t, std::uint32_t>, std::string> {
        // The commit comes first and ends the work if it fails, so the counter does not count a
        // sync whose ETags were not kept.
        auto committed = persistence::webdav::commit_journal(db, id);
        if (!committed) return std::unexpected(committed.error().display());
        auto state = persistence::webdav::load_source_state(db, id);
        // Stays 1 when no state is stored or it cannot be loaded. Otherwise a stored 6 becomes 7,
        // and the maximum stays as it is, since wrapping to 0 would look like a full walk just
        // done.
        std::uint32_t counter = 1;
        if (state && *state) {
            std::uint32_t s = (*state)->syncs_since_full_walk;
            counter = s == std::numeric_limits<std::uint32_t>::max() ? s : s + 1;
        }
        // A failure here is only logged: the ETags are already committed, and the sync still
        // counts as finished.
        if (auto set = persistence::webdav::set_full_walk_counter(db, id, counter); !set)
            log()->warn("webdav: could not update the full-walk counter: {}", set.error().display());
        return std::pair{*committed, counter};
    };
    auto done = co_await run_blocking(std::move(work));
    if (!done) co_return std::unexpected(NetworkError::other("Committing WebDAV ETag journal: " + done.error()));
    log()->info("webdav: committed {} folder ETag(s); {} sync(s) since the last full walk", done->first, done->second);
    co_return Result<void>{};
}

} // namespace quillmoor::network::webdav
