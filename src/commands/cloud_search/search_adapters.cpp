#include "commands/cloud_search/search_adapters.hpp"

#include <algorithm>

#include "cloud/dropbox/client.hpp"
#include "cloud/graph/client.hpp"
#include "cloud/rfc3339.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quillmoor::commands::cloud_search {

namespace {

using cloud::types::CloudErrorKind;
using search::cloud_search::CloudSearchResult;
using search::provider::MatchType;
using Hits = std::vector<ContentSearchHit>;
using Extensions = std::optional<std::vector<std::string>>;

constexpr std::uint64_t DROPBOX_PAGE = 100;
constexpr std::uint64_t GRAPH_PAGE = 200;

std::int64_t unix_seconds(const std::optional<std::string>& rfc3339) {
    if (!rfc3339) return 0;
    return cloud::parse_rfc3339(*rfc3339).value_or(0);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Every match of every page until enough are collected or the provider has
// no more; one failed page fails the whole search.
asio::awaitable<cloud::types::Result<std::vector<cloud::dropbox_api::SearchMatchV2>>>
dropbox_matches(const cloud::dropbox_api::DropboxClient& client, std::string query, Extensions extensions,
                std::size_t max_results) {
    std::vector<cloud::dropbox_api::SearchMatchV2> matches;
    std::uint64_t page_size = std::min<std::uint64_t>(max_results, DROPBOX_PAGE);
    CO_TRY_ASSIGN(auto page, co_await client.search_v2(std::move(query), page_size, std::move(extensions)));
    while (true) {
        std::move(page.matches.begin(), page.matches.end(), std::back_inserter(matches));
        if (!page.has_more || matches.size() >= max_results || !page.cursor) break;
        std::string cursor = *page.cursor;
        CO_TRY_ASSIGN(page, co_await client.search_continue_v2(std::move(cursor)));
    }
    if (matches.size() > max_results) matches.resize(max_results);
    co_return matches;
}

asio::awaitable<cloud::types::Result<std::vector<cloud::graph_api::DriveItem>>>
graph_items(const cloud::graph_api::GraphClient& client, std::string query, std::size_t max_results) {
    std::vector<cloud::graph_api::DriveItem> items;
    std::uint64_t top = std::min<std::uint64_t>(max_results, GRAPH_PAGE);
    std::optional<std::string> link;
    do {
        CO_TRY_ASSIGN(auto page, co_await client.search_drive(query, top, std::move(link)));
        std::move(page.value.begin(), page.value.end(), std::back_inserter(items));
        link = std::move(page.next_link);
    } while (link && items.size() < max_results);
    if (items.size() > max_results) items.resize(max_results);
    co_return items;
}

} // namespace

CloudSearchError to_search_error(const cloud::types::CloudError& error, std::string_view provider) {
    switch (error.kind) {
    case CloudErrorKind::AuthRequired: return CloudSearchError::auth_required("Token expired");
    case CloudErrorKind::TokenRefreshFailed: return CloudSearchError::auth_required(error.text.value_or(""));
    case CloudErrorKind::Network: return CloudSearchError::api(error.text.value_or(""));
    case CloudErrorKind::RateLimited: return CloudSearchError::rate_limited(std::string(provider), error.retry_after);
    default: return CloudSearchError::api(error.display());
    }
}

std::optional<ContentSearchHit> DropboxSearchAdapter::to_hit(const cloud::dropbox_api::SearchMatchV2& match,
                                                             const std::string& source_id) {
    const auto& metadata = match.metadata.metadata;
    if (metadata.tag != "file") return std::nullopt;
    ContentSearchHit hit;
    hit.path = metadata.path_display.value_or(metadata.path_lower.value_or("/unknown"));
    hit.source_id = source_id;
    bool by_name =
        match.match_type && (match.match_type->tag == "filename" || match.match_type->tag == "filename_and_content");
    hit.match_type = by_name ? MatchType::Filename : MatchType::Content;
    hit.modified_at = unix_seconds(metadata.server_modified);
    hit.size = metadata.size.value_or(0);
    hit.remote_id = metadata.id;
    return hit;
}

asio::awaitable<CloudSearchResult<Hits>> DropboxSearchAdapter::search(std::string query, std::string source_id,
                                                                      Extensions extensions, std::size_t max_results) {
    // Dropbox refuses a page of no matches; none asked for is none found.
    if (max_results == 0) co_return Hits{};
    cloud::dropbox_api::DropboxClient client(m_access_token);
    auto collecting = dropbox_matches(client, std::move(query), std::move(extensions), max_results);
    auto matches = co_await std::move(collecting);
    if (!matches) co_return std::unexpected(to_search_error(matches.error(), provider_name()));
    Hits hits;
    for (const auto& match : *matches)
        if (auto hit = to_hit(match, source_id)) hits.push_back(std::move(*hit));
    co_return hits;
}

std::string OneDriveSearchAdapter::build_path(const cloud::graph_api::DriveItem& item) {
    std::string name = item.name.value_or("");
    if (!item.parent_reference || !item.parent_reference->path) return "/" + name;
    const std::string& parent = *item.parent_reference->path;
    auto marker = parent.find(":/");
    if (marker == std::string::npos) return "/" + name;
    return parent.substr(marker + 1) + "/" + name;
}

MatchType OneDriveSearchAdapter::determine_match_type(std::string_view name, std::string_view query) {
    auto lowered = support::utf8::to_lower_utf8(name);
    return lowered.find(support::utf8::to_lower_utf8(query)) != std::string::npos ? MatchType::Filename
                                                                                  : MatchType::Content;
}

// An empty list asks for no filter, as it does of the Dropbox search and the
// local one; applied as a filter it would drop every file.
bool OneDriveSearchAdapter::wanted(const cloud::graph_api::DriveItem& item, const Extensions& extensions) {
    if (!extensions || extensions->empty()) return true;
    if (!item.name) return false;
    std::string_view name = *item.name;
    auto dot = name.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
    return std::ranges::any_of(*extensions, [&](const std::string& wanted) { return ascii_iequal(extension, wanted); });
}

std::optional<ContentSearchHit> OneDriveSearchAdapter::to_hit(const cloud::graph_api::DriveItem& item,
                                                              std::string_view query, const std::string& source_id,
                                                              const Extensions& extensions) {
    if (!item.file || !wanted(item, extensions)) return std::nullopt;
    ContentSearchHit hit;
    hit.path = build_path(item);
    hit.source_id = source_id;
    hit.match_type = determine_match_type(item.name.value_or(""), query);
    hit.modified_at = unix_seconds(item.last_modified_date_time);
    hit.size = item.size.value_or(0);
    hit.remote_id = item.id;
    return hit;
}

asio::awaitable<CloudSearchResult<Hits>> OneDriveSearchAdapter::search(std::string query, std::string source_id,
                                                                       Extensions extensions, std::size_t max_results) {
    if (max_results == 0) co_return Hits{};
    cloud::graph_api::GraphClient client(m_access_token);
    auto collecting = graph_items(client, query, max_results);
    auto items = co_await std::move(collecting);
    if (!items) co_return std::unexpected(to_search_error(items.error(), provider_name()));
    Hits hits;
    for (const auto& item : *items)
        if (auto hit = to_hit(item, query, source_id, extensions)) hits.push_back(std::move(*hit));
    co_return hits;
}

} // namespace quillmoor::commands::cloud_search
