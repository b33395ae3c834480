#pragma once

// The cloud part of a content search: each selected account searched by
// its provider under a time limit, concurrently, reported by event; and the
// search of one account that the assistant server runs too.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "models/source.hpp"
#include "search/cloud_search/cloud_search_adapter.hpp"

namespace quillmoor::events {
class EventEmitter;
}

namespace quillmoor::search::cloud_search {

// How long one provider search may take; the token work before it does not count.
inline constexpr std::chrono::seconds CLOUD_SEARCH_LIMIT{10};

// An account's hits, or the message the user reads.
using CloudSearchOutcome = std::expected<std::vector<provider::ContentSearchHit>, std::string>;

// Builds the source's adapter and runs its search within `limit`. Fails with
// "Authentication expired — reconnect your {} account" when no adapter can
// be built, "Search timed out" at the limit, or the adapter's error text.
asio::awaitable<CloudSearchOutcome> search_one_cloud_source(CloudAdapterBuilder builder, models::source::Source source,
                                                            std::string query,
                                                            std::optional<std::vector<std::string>> extensions,
                                                            std::size_t max_results,
                                                            std::chrono::milliseconds limit = CLOUD_SEARCH_LIMIT);

// What the background part of one content search was handed.
struct CloudSearchRequest {
    std::uint64_t search_id = 0;
    std::string query;
    std::optional<std::vector<std::string>> extensions;
    std::size_t max_results = 200;
    std::vector<models::source::Source> sources;
    std::chrono::milliseconds limit = CLOUD_SEARCH_LIMIT;
};

// Searches every source at once and sends "cloud-search-results" or
// "cloud-search-error" for each, then "cloud-search-complete" once all have
// ended. Emission failures are ignored.
asio::awaitable<void> run_cloud_searches(std::shared_ptr<events::EventEmitter> emitter, CloudAdapterBuilder builder,
                                         CloudSearchRequest request);

} // namespace quillmoor::search::cloud_search
