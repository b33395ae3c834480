/*
 * Turns a drive's search answer into content-search hits and its failures into search errors. The
 * search awaits the drive once, then either maps the error through to_search_error or moves the
 * matches into hits stamped with the caller's source id.
 */
#include "commands/cloud_search/search_adapters.hpp"

#include <algorithm>

namespace quillmoor::commands::cloud_search {

using cloud::types::CloudErrorKind;
using search::provider::MatchType;

CloudSearchError to_search_error(const cloud::types::CloudError& error, std::string_view provider) {
    switch (error.kind) {
    case CloudErrorKind::AuthRequired: return CloudSearchError::auth_required("Token expired");
    // A failed refresh counts as auth required, like an expired token, and keeps its own text, or
    // an empty one if it has none.
    case CloudErrorKind::TokenRefreshFailed: return CloudSearchError::auth_required(error.text.value_or(""));
    case CloudErrorKind::Network: return CloudSearchError::api(error.text.value_or(""));
    case CloudErrorKind::RateLimited: return CloudSearchError::rate_limited(std::string(provider), error.retry_after);
    default: return CloudSearchError::api(error.display());
    }
}

asio::awaitable<search::cloud_search::CloudSearchResult<std::vector<ContentSearchHit>>>
DriveSearchAdapter::search(std::string query, std::string source_id, std::optional<std::vector<std::string>> extensions,
                           std::size_t max_results) {
    // None asked for is still asked, for the smallest page a provider takes
    // (Dropbox refuses a page of none), so an account that fails says so.
    auto searching = m_drive->search(std::move(query), std::max<std::size_t>(max_results, 1), std::move(extensions));
    auto matches = co_await std::move(searching);
    if (!matches) co_return std::unexpected(to_search_error(matches.error(), m_provider_name));
    // Tested after the error check, so a request for 0 hits still reports a failing account; a
    // match fetched by the enlarged request is dropped.
    if (max_results == 0) co_return std::vector<ContentSearchHit>{};
    std::vector<ContentSearchHit> hits;
    hits.reserve(matches->size());
    for (auto& match : *matches) {
        ContentSearchHit hit;
        hit.path = std::move(match.path);
        hit.source_id = source_id;
        // A match on the name counts as Filename even if the content matched too.
        hit.match_type = match.name_matched ? MatchType::Filename : MatchType::Content;
        hit.modified_at = match.modified_at;
        hit.size = match.size;
        hit.remote_id = std::move(match.id);
        hits.push_back(std::move(hit));
    }
    co_return hits;
}

} // namespace quillmoor::commands::cloud_search
