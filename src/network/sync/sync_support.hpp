#pragma once

// What a network synchronisation, and anyone else who calls a connector for
// a stored source, needs around the connector: the source's connection
// context, the entries a connector reported unchanged, and the error event.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <asio/awaitable.hpp>

#include "models/source.hpp"
#include "network/connector/connector.hpp"
#include "network/types/error.hpp"
#include "support/events.hpp"
#include "support/json.hpp"

namespace quillmoor::persistence::store {
class Database;
}

namespace quillmoor::network::sync {

// Reads the secrets object stored under a credential key: the secret
// store's get_secret_json, or its error's display text.
using SecretReader =
    std::function<asio::awaitable<std::expected<support::json::Json, std::string>>(std::string credential_key)>;

// The source's id, stored configuration and secrets (null without a
// credential key, in which case `read_secret` is not called). Not a network
// source: Other "Not a network source"; a secret store failure: Other
// with the store's text (a locked keyring, none available), not retried.
asio::awaitable<types::Result<connector::ConnectionContext>> connection_context(models::source::Source source,
                                                                                SecretReader read_secret);

// Whether `path` lies in `subtree`: the empty subtree is the whole source;
// otherwise the path equals it or continues it after a '/'. Exact bytes,
// so "/a_b" is not "/axb" and "/Photos" is not "/photos".
bool in_subtree(std::string_view path, std::string_view subtree);

// Adds to `keep_remote_ids` the remote id of every file of the source that
// lies in one of `subtrees`, and to `keep_folders` every such folder path;
// either set may be null. Answers the number of files added (0 when
// `keep_remote_ids` is null, or without subtrees, which reads nothing), or
// the first failing read's text (the sets then partly filled). Reads on a
// pooled connection: call it from the blocking pool.
std::expected<std::uint64_t, std::string> retain_indexed_entries(const persistence::store::Database& db,
                                                                 std::int64_t source_id,
                                                                 const std::vector<std::string>& subtrees,
                                                                 std::unordered_set<std::string>* keep_remote_ids,
                                                                 std::unordered_set<std::string>* keep_folders);

// The event of a failed network synchronisation, the same one cloud sources use.
inline constexpr const char* CLOUD_SYNC_ERROR = "cloud-sync-error";

// Emits "cloud-sync-error" {"error": the error's text, "sourceId"}; a failure to emit is ignored.
void emit_network_sync_error(events::EventEmitter& emitter, std::int64_t source_id, const types::NetworkError& error);

} // namespace quillmoor::network::sync
