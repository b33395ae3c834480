#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <libtracker-sparql/tracker-sparql.h>

#include "search/provider/content_search_provider.hpp"
#include "search/tracker/added_folders.hpp"
#include "search/tracker/gobject_ref.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::search::tracker {

// Where the provider finds the files miner. By default the session bus and
// the settings the desktop's own miner reads; a private bus and key file
// let a test run a miner of its own.
struct MinerEndpoints {
    std::optional<std::string> bus_address;
    std::optional<std::filesystem::path> settings_keyfile;
};

// Local content search over the desktop's content index, Tracker 3: the files
// miner's index is asked through libtracker-sparql with bound values, and a
// registered source's folder joins the miner's indexed folders when none of
// them covers it yet. All blocking work runs on the runtime's blocking pool.
class TrackerProvider final : public provider::ContentSearchProvider {
public:
    TrackerProvider(support::Runtime& runtime, AddedFolders added, MinerEndpoints endpoints = {});

    asio::awaitable<provider::SearchResult<void>> register_source(std::string source_id, std::string root) override;
    asio::awaitable<provider::SearchResult<void>> remove_source(std::string source_id) override;
    asio::awaitable<provider::SearchResult<std::vector<provider::ContentSearchHit>>>
    search(std::string query, provider::SearchOptions options,
           std::shared_ptr<provider::SearchCancellation> cancel) override;
    asio::awaitable<provider::SearchResult<provider::ProviderStatus>> health_check() override;

private:
    provider::SearchResult<GDBusConnection*> bus();
    provider::SearchResult<TrackerSparqlConnection*> index();
    provider::SearchResult<std::vector<provider::ContentSearchHit>> search_index(const std::string& query,
                                                                                 const provider::SearchOptions& options,
                                                                                 provider::SearchCancellation& cancel);
    provider::SearchResult<void> add_folder(const std::string& source_id, const std::string& root);
    provider::SearchResult<void> take_off_folder(const std::string& source_id);

    support::Runtime& m_runtime;
    AddedFolders m_added;
    MinerEndpoints m_endpoints;

    // Apart, so that a health check never waits behind the index's connection being made.
    std::mutex m_bus_mutex;
    GRef<GDBusConnection> m_bus;
    std::mutex m_index_mutex;
    GRef<TrackerSparqlConnection> m_index;

    std::mutex m_folders_mutex;                      // one change of the miner's folders at a time
    std::map<std::string, std::string> m_registered; // source id -> root, this run
};

} // namespace quillmoor::search::tracker
