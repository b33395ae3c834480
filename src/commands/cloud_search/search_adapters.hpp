#pragma once

// The provider searches of Dropbox and OneDrive accounts: each pages through
// its provider's answer, keeps files only and turns them into hits carrying
// the file's path inside the account. Neither logs; the caller does.

#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "cloud/dropbox/records.hpp"
#include "cloud/graph/records.hpp"
#include "search/cloud_search/cloud_search_adapter.hpp"

namespace quillmoor::commands::cloud_search {

using search::cloud_search::CloudSearchError;
using search::provider::ContentSearchHit;

// A cloud client's failure as the search reports it; a rate limit names `provider`.
CloudSearchError to_search_error(const cloud::types::CloudError& error, std::string_view provider);

class DropboxSearchAdapter final : public search::cloud_search::CloudSearchAdapter {
public:
    explicit DropboxSearchAdapter(std::string access_token) : m_access_token(std::move(access_token)) {}

    asio::awaitable<search::cloud_search::CloudSearchResult<std::vector<ContentSearchHit>>>
    search(std::string query, std::string source_id, std::optional<std::vector<std::string>> extensions,
           std::size_t max_results) override;
    std::string provider_name() const override { return "Dropbox"; }

    // The hit of a file match; none for a folder or a deleted entry.
    static std::optional<ContentSearchHit> to_hit(const cloud::dropbox_api::SearchMatchV2& match,
                                                  const std::string& source_id);

private:
    std::string m_access_token;
};

class OneDriveSearchAdapter final : public search::cloud_search::CloudSearchAdapter {
public:
    explicit OneDriveSearchAdapter(std::string access_token) : m_access_token(std::move(access_token)) {}

    asio::awaitable<search::cloud_search::CloudSearchResult<std::vector<ContentSearchHit>>>
    search(std::string query, std::string source_id, std::optional<std::vector<std::string>> extensions,
           std::size_t max_results) override;
    std::string provider_name() const override { return "OneDrive"; }

    // The item's path inside the drive: its parent's path after the first
    // ":/", then "/" and its name; "/{name}" for the drive root.
    static std::string build_path(const cloud::graph_api::DriveItem& item);
    // Filename when the lower-cased name contains the lower-cased query.
    static search::provider::MatchType determine_match_type(std::string_view name, std::string_view query);
    // Whether a file passes the extension list (none or empty: every file);
    // ASCII case is ignored and a name without "." is compared whole.
    static bool wanted(const cloud::graph_api::DriveItem& item,
                       const std::optional<std::vector<std::string>>& extensions);
    // The hit of a file item; none for a folder or an unwanted extension.
    static std::optional<ContentSearchHit> to_hit(const cloud::graph_api::DriveItem& item, std::string_view query,
                                                  const std::string& source_id,
                                                  const std::optional<std::vector<std::string>>& extensions);

private:
    std::string m_access_token;
};

} // namespace quillmoor::commands::cloud_search
