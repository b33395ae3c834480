#pragma once

// Local copies of files that live on a cloud drive or a network share: the
// file's source found from its source id and remote id together, then the
// file streamed into a new, uniquely named file of the private temporary
// folder (shares through their connector, cloud drives through their
// client). Opening, sharing, archive listings and previews all fetch here.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "cloud/accounts/authenticated.hpp"
#include "cloud/cloud_error.hpp"
#include "models/source.hpp"
#include "network/retry/retry.hpp"
#include "network/sync/sync_support.hpp"
#include "persistence/db/database.hpp"

namespace quillmoor {
class CommandCall;
}
namespace quillmoor::network::registry {
class ConnectorRegistry;
}
namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::commands::file {

// What a remote fetch reaches: copies of the shared objects.
struct RemoteAccess {
    persistence::store::Database db;
    support::Runtime* runtime = nullptr; // lives as long as the application
    // Absent where no share protocol is registered: shares then fail by name.
    std::shared_ptr<network::registry::ConnectorRegistry> registry;
    network::sync::SecretReader read_secret;
    network::retry::Sleeper sleep = network::retry::timer_sleeper();
    cloud::accounts::TokenSource tokens;
};

// The call's "db" (required) and "registry" (when registered), with the
// share secrets read from the system secret store.
std::expected<RemoteAccess, std::string> remote_access(const CommandCall& call);

// The same from the shared objects themselves (the MCP tools get theirs so).
RemoteAccess remote_access(const persistence::store::Database& db, support::Runtime& runtime,
                           std::shared_ptr<network::registry::ConnectorRegistry> registry);

// Why a fetch failed: the final text of a share, token or setup failure, or
// the cloud client's error, which each caller words in its own way.
struct FetchFailure {
    std::string message;
    std::optional<cloud::types::CloudError> cloud;
};

// Streams one file of a remote source into the private temporary folder
// and gives the new file's path. Share calls are retried on time-outs and
// passing failures, and a share's copy that does not hold `listed_size`
// bytes fails (0 or none: not known); a local source fails with "File
// source is not a remote source". A failed fetch leaves no file behind.
asio::awaitable<std::expected<std::string, FetchFailure>>
fetch_remote_file(RemoteAccess access, models::source::Source source, std::string remote_id, std::string file_name,
                  std::optional<std::uint64_t> listed_size);

// The name a cloud copy ends with: the path's last component (a trailing
// '/' ignored), or "download" when there is none or it is "..".
std::string copy_name_of(std::string_view path);

// The source that holds the remote file: by its source id when given, else
// the single source with a row of this remote id and path. "Remote file
// source not found" when none; "Remote file is in more than one source"
// when the id and path alone do not decide.
std::expected<models::source::Source, std::string> remote_file_source(const persistence::store::Database& db,
                                                                      std::optional<std::int64_t> source_id,
                                                                      const std::string& remote_id,
                                                                      const std::string& path);

// The local copy of a remote file for opening and sharing, or the message
// the interface shows. Blocking reads go to the runtime's blocking pool.
asio::awaitable<std::expected<std::string, std::string>> download_cloud_file(RemoteAccess access,
                                                                             std::optional<std::int64_t> source_id,
                                                                             std::string remote_id, std::string path);

// Removes a fetched copy when dropped: archive listings use their download only once.
class FetchedCopy {
public:
    explicit FetchedCopy(std::string path) : m_path(std::move(path)) {}
    ~FetchedCopy();
    FetchedCopy(const FetchedCopy&) = delete;
    FetchedCopy& operator=(const FetchedCopy&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace quillmoor::commands::file
