#pragma once

// A small synchronisation over the WebDAV connector for its tests: the
// enumeration written into a temporary catalogue batch by batch, then the
// reconciliation of a finished run and the connector's commit.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "helpers/catalogue.hpp"
#include "network/webdav/connector.hpp"
#include "network/webdav/dav_peers.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing::dav {

struct Harness {
    Harness();
    // The connector's context for the test share's source (id 1).
    network::connector::ConnectionContext context(const std::string& server_url, bool trust = false) const;

    support::Runtime runtime{2, 2};
    TempCatalogue catalogue;
    std::shared_ptr<network::webdav::WebDavConnector> connector;
    static constexpr std::int64_t SOURCE_ID = 1;
};

struct SyncRun {
    std::size_t calls = 0;
    std::size_t changes = 0;
    std::vector<std::string> retained;
};

// One run: enumerate until done, write every batch, reconcile, commit.
// Stops after `max_calls` enumerate calls without reconciling (an interrupted run).
network::types::Result<SyncRun> sync_once(Harness& h, const network::connector::ConnectionContext& ctx,
                                          std::optional<std::size_t> max_calls = std::nullopt);

// "D /a" for folders and "F /a/x 12" for files: the catalogue's rows of the source...
std::set<std::string> catalogue_tree(Harness& h);
// ...and the same lines for a folder on disk.
std::set<std::string> disk_tree(const std::filesystem::path& share);

} // namespace quillmoor::testing::dav
