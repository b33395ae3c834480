#pragma once

// What the tools reach besides their arguments: copies of the shared
// services, handed from the server to every connection's tool server.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "models/indexed_file.hpp"
#include "models/open_results.hpp"
#include "persistence/db/database.hpp"
#include "platform/desktop_open.hpp"
#include "search/cloud_search/cloud_search_adapter.hpp"
#include "support/runtime.hpp"

namespace quillmoor::search::orchestrator {
class SearchOrchestrator;
}

namespace quillmoor::mcp::tools {

// Makes a catalogued file local: the member of an archive extracted, a
// remote file downloaded, a local file checked; a failure message when the
// archive's row cannot be read.
using FileResolver = std::function<asio::awaitable<std::expected<models::ShareResolveResult, std::string>>(
    models::indexed_file::IndexedFile)>;

// The provider's web link of a cloud file (source id, remote id, path), or
// the message to answer.
using LinkResolver = std::function<asio::awaitable<std::expected<std::string, std::string>>(
    std::int64_t source_id, std::string remote_id, std::string path)>;

struct ToolServices {
    persistence::store::Database db;
    // The runtime the server runs on; catalogue reads go to its blocking pool.
    support::Runtime* runtime = nullptr;
    // The application version, as announced in the endpoint file.
    std::string version;
    // Local content search, with the registry of searchable sources.
    std::shared_ptr<search::orchestrator::SearchOrchestrator> search = nullptr;
    // How "open_file" makes a file local; unset, only plain local files open.
    FileResolver resolve_file = nullptr;
    // The hand-over to the desktop's default application.
    platform::desktop::Launcher launcher = platform::desktop::system_launcher();
    // Makes the provider search of a cloud source; unset, every cloud source
    // the content search covers is listed as one whose search failed.
    search::cloud_search::CloudAdapterBuilder cloud_search = nullptr;
    // How "get_file" finds web links; unset, cloud files have none to give.
    LinkResolver resolve_link = nullptr;
};

} // namespace quillmoor::mcp::tools
