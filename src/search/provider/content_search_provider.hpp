#pragma once

#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "search/provider/content_search_hit.hpp"
#include "search/provider/provider_status.hpp"
#include "search/provider/search_cancellation.hpp"
#include "search/provider/search_error.hpp"
#include "search/provider/search_options.hpp"

namespace quillmoor::search::provider {

// The local content-search backend. One object serves the whole program and
// is used by many searches at once, so it keeps no per-search state.
class ContentSearchProvider {
public:
    virtual ~ContentSearchProvider() = default;

    // Makes the folder of a source searchable (the orchestrator has recorded the root already).
    virtual asio::awaitable<SearchResult<void>> register_source(std::string source_id, std::string root) = 0;
    // Undoes what registering the source did.
    virtual asio::awaitable<SearchResult<void>> remove_source(std::string source_id) = 0;
    // At most `options.max_results` hits in the backend's own order, each with
    // an empty source id. `cancel` fires when the caller stops waiting; the
    // search then stops its work and releases what it holds.
    virtual asio::awaitable<SearchResult<std::vector<ContentSearchHit>>>
    search(std::string query, SearchOptions options, std::shared_ptr<SearchCancellation> cancel) = 0;
    // Whether the backend can search now.
    virtual asio::awaitable<SearchResult<ProviderStatus>> health_check() = 0;
};

} // namespace quillmoor::search::provider
