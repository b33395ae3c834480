#pragma once

#include <chrono>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "search/orchestrator/hit_list.hpp"
#include "search/provider/content_search_provider.hpp"

namespace quillmoor::search::orchestrator {

// How long a local search may take before it is abandoned.
inline constexpr std::chrono::seconds LOCAL_SEARCH_LIMIT{15};

// The front of local content search: the one provider and the registry of
// searchable sources (in memory only, empty at every start). Copies share both.
class SearchOrchestrator {
public:
    explicit SearchOrchestrator(std::shared_ptr<provider::ContentSearchProvider> provider,
                                std::chrono::milliseconds time_limit = LOCAL_SEARCH_LIMIT);

    // Records the root under the id (replacing an earlier one), then tells the
    // provider; the entry stays even when the provider fails.
    asio::awaitable<provider::SearchResult<void>> register_source(std::string source_id, std::string root);
    // Forgets the id (an unknown one is no error), then tells the provider.
    asio::awaitable<provider::SearchResult<void>> remove_source(std::string source_id);

    // The provider's hits within the time limit, attributed to sources, one per
    // path, ordered and cut to `options.max_results`. On the limit the
    // provider's search is cancelled and the answer is the time-out error.
    asio::awaitable<provider::SearchResult<std::vector<provider::ContentSearchHit>>>
    search_content(std::string query, provider::SearchOptions options) const;

    provider::ContentSearchProvider& provider() const { return *m_provider; }

private:
    struct Registry {
        mutable std::shared_mutex mutex; // held only while the map is read or changed
        RootMap roots;
    };

    std::vector<provider::ContentSearchHit> finish(std::vector<provider::ContentSearchHit> hits,
                                                   const provider::SearchOptions& options) const;

    std::shared_ptr<provider::ContentSearchProvider> m_provider;
    std::shared_ptr<Registry> m_registry;
    std::chrono::milliseconds m_time_limit;
};

} // namespace quillmoor::search::orchestrator
