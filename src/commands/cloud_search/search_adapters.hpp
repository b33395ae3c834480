#pragma once

// The provider search of a cloud account through its drive: the drive pages
// through its provider's answer and keeps files only; here they become hits
// carrying the file's path inside the account. Nothing here logs; the
// caller does.

#include <memory>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "cloud/drive/drive.hpp"
#include "search/cloud_search/cloud_search_adapter.hpp"

namespace quillmoor::commands::cloud_search {

using search::cloud_search::CloudSearchError;
using search::provider::ContentSearchHit;

// A cloud client's failure as the search reports it; a rate limit names `provider`.
CloudSearchError to_search_error(const cloud::types::CloudError& error, std::string_view provider);

class DriveSearchAdapter final : public search::cloud_search::CloudSearchAdapter {
public:
    DriveSearchAdapter(const cloud::drive::Provider& provider, std::string access_token)
        : m_drive(provider.open(std::move(access_token))), m_provider_name(provider.name()) {}

    asio::awaitable<search::cloud_search::CloudSearchResult<std::vector<ContentSearchHit>>>
    search(std::string query, std::string source_id, std::optional<std::vector<std::string>> extensions,
           std::size_t max_results) override;
    std::string provider_name() const override { return m_provider_name; }

private:
    std::unique_ptr<cloud::drive::Drive> m_drive;
    std::string m_provider_name;
};

} // namespace quillmoor::commands::cloud_search
