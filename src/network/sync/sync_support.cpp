/*
 * Carries a stored source to a connector and the outcome back. connection_context fills the
 * context a connector call needs, asking the secret reader only when the source has a credential
 * key. retain_indexed_entries walks the indexed paths and adds those under the given subtrees to
 * the caller's keep sets, with in_subtree as the test. emit_network_sync_error publishes a failure
 * as an event. The functions share no state of their own.
 */
#include "network/sync/sync_support.hpp"

#include "persistence/db/database.hpp"
#include "persistence/files/indexed_entries.hpp"
#include "support/url_redaction.hpp"

namespace quillmoor::network::sync {

using types::NetworkError;

// Both parameters are taken by value so that the coroutine frame owns them while it is suspended
// on the secret store; references could be left dangling by then.
asio::awaitable<types::Result<connector::ConnectionContext>> connection_context(models::source::Source source,
                                                                                SecretReader read_secret) {
    const auto* network = source.network();
    if (!network) co_return std::unexpected(NetworkError::other("Not a network source"));
    connector::ConnectionContext context{source.id, network->connector_config, nullptr};
    if (network->credential_key) {
        auto read = read_secret(*network->credential_key);
        auto secrets = co_await std::move(read);
        // Not the share refusing the password: the secret store could not give it.
        if (!secrets) co_return std::unexpected(NetworkError::other(std::move(secrets).error()));
        context.secrets = std::move(*secrets);
    }
    co_return context;
}

bool in_subtree(std::string_view path, std::string_view subtree) {
    if (subtree.empty()) return true;
    if (!path.starts_with(subtree)) return false;
    // For subtree "/a" the path "/a/b" has '/' at index 2 and passes, while "/ab" has 'b' there
    // and fails. Equal sizes are tested first, which keeps the index in range. A subtree must come
    // without a trailing '/': "/a/" does not take in "/a/b".
    return path.size() == subtree.size() || path[subtree.size()] == '/';
}

namespace {

bool in_any(std::string_view path, const std::vector<std::string>& subtrees) {
    for (const auto& subtree : subtrees)
        if (in_subtree(path, subtree)) return true;
    return false;
}

} // namespace

std::expected<std::uint64_t, std::string> retain_indexed_entries(const persistence::store::Database& db,
                                                                 std::int64_t source_id,
                                                                 const std::vector<std::string>& subtrees,
                                                                 std::unordered_set<std::string>* keep_remote_ids,
                                                                 std::unordered_set<std::string>* keep_folders) {
    if (subtrees.empty()) return 0;
    std::uint64_t retained = 0;
    if (keep_remote_ids) {
        auto read = db.with_connection([&](persistence::Connection& conn) {
            return persistence::files::for_each_indexed_remote_file(
                conn, source_id, [&](std::string_view path, std::string_view remote_id) {
                    if (!in_any(path, subtrees)) return;
                    keep_remote_ids->emplace(remote_id);
                    // Counts files visited, not ids inserted: an id already in the set still adds
                    // one.
                    ++retained;
                });
        });
        if (!read) return std::unexpected(read.error().display());
    }
    if (keep_folders) {
        auto read = db.with_connection([&](persistence::Connection& conn) {
            return persistence::files::for_each_folder_path(conn, source_id, [&](std::string_view path) {
                if (in_any(path, subtrees)) keep_folders->emplace(path);
            });
        });
        if (!read) return std::unexpected(read.error().display());
    }
    return retained;
}

void emit_network_sync_error(events::EventEmitter& emitter, std::int64_t source_id, const NetworkError& error) {
    // Keys in ascending order, as the cloud sources' event writes them.
    support::json::OrderedJson payload = support::json::OrderedJson::object();
    // An error's text can quote a request's URL, so URLs are redacted before the text leaves in
    // the event.
    payload["error"] = support::redact_urls(error.display());
    payload["sourceId"] = source_id;
    (void)emitter.emit(CLOUD_SYNC_ERROR, payload);
}

} // namespace quillmoor::network::sync
