#pragma once

#include <chrono>
#include <optional>

#include <asio/awaitable.hpp>

#include "search/provider/content_search_hit.hpp"
#include "search/provider/search_error.hpp"

namespace quillmoor::search::orchestrator {

using SearchOutcome = provider::SearchResult<std::vector<provider::ContentSearchHit>>;

// Starts `search` as a task of its own and waits for it at most `limit`: its
// outcome, or nullopt when the limit came first. The task is not waited for
// after that; the caller tells it to stop.
asio::awaitable<std::optional<SearchOutcome>> await_within(asio::awaitable<SearchOutcome> search,
                                                           std::chrono::milliseconds limit);

} // namespace quillmoor::search::orchestrator
