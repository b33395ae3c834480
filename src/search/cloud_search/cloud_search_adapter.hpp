#pragma once

// The search of one cloud account through its provider's own search, and
// how one is made for a source. The adapters themselves need the cloud
// clients, so they are built above this layer and handed in as a builder.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "models/source.hpp"
#include "search/cloud_search/cloud_search_error.hpp"
#include "search/provider/content_search_hit.hpp"

namespace quillmoor::search::cloud_search {

// One account's search, built for one search with a fresh access token and dropped after it.
class CloudSearchAdapter {
public:
    virtual ~CloudSearchAdapter() = default;

    // At most `max_results` files, each carrying `source_id` and the item's
    // remote id. A present but empty extension list filters nothing.
    virtual asio::awaitable<CloudSearchResult<std::vector<provider::ContentSearchHit>>>
    search(std::string query, std::string source_id, std::optional<std::vector<std::string>> extensions,
           std::size_t max_results) = 0;

    // "Dropbox" or "OneDrive".
    virtual std::string provider_name() const = 0;
};

// Makes the adapter of a cloud source, its token refreshed first when it
// is about to expire; or the cloud error's display text.
using CloudAdapterBuilder =
    std::function<asio::awaitable<std::expected<std::unique_ptr<CloudSearchAdapter>, std::string>>(
        models::source::Source source)>;

// "Dropbox", "OneDrive", or "Unknown" for a source that is no cloud drive.
std::string provider_display_name(const models::source::Source& source);

} // namespace quillmoor::search::cloud_search
