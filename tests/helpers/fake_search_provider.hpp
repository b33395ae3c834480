#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "search/provider/content_search_provider.hpp"

namespace quillmoor::testing {

// A content-search provider that answers what the test set up and records
// what it was asked. With `hang` set its search never finishes on its own:
// it waits until the caller cancels it, then counts itself released.
class FakeSearchProvider final : public search::provider::ContentSearchProvider {
public:
    std::vector<search::provider::ContentSearchHit> hits;
    std::optional<search::provider::SearchError> search_error;
    std::optional<search::provider::SearchError> register_error;
    std::optional<search::provider::SearchError> remove_error;
    search::provider::ProviderStatus status = search::provider::ProviderStatus::ready();
    bool hang = false;
    // Runs inside each registration, before it answers (for races with it).
    std::function<void(const std::string& source_id)> on_register;

    asio::awaitable<search::provider::SearchResult<void>> register_source(std::string source_id,
                                                                          std::string root) override;
    asio::awaitable<search::provider::SearchResult<void>> remove_source(std::string source_id) override;
    asio::awaitable<search::provider::SearchResult<std::vector<search::provider::ContentSearchHit>>>
    search(std::string query, search::provider::SearchOptions options,
           std::shared_ptr<search::provider::SearchCancellation> cancel) override;
    asio::awaitable<search::provider::SearchResult<search::provider::ProviderStatus>> health_check() override;

    // "register 7 /a", "remove 7", "search q": every call, in order.
    std::vector<std::string> calls() const;
    // The options of the last search.
    std::optional<search::provider::SearchOptions> last_options() const;
    // True once a hanging search was cancelled and has ended, waiting at most a few seconds.
    bool wait_released() const;

private:
    void record(std::string call);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::optional<search::provider::SearchOptions> m_last_options;
    std::atomic<int> m_released{0};
};

// A local hit as the provider gives it: no source id yet.
search::provider::ContentSearchHit make_hit(std::string path,
                                            search::provider::MatchType type = search::provider::MatchType::Content,
                                            std::int64_t modified_at = 0, std::uint64_t size = 0);

} // namespace quillmoor::testing
