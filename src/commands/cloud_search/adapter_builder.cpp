/*
 * Makes the function that turns a cloud source into its provider search. The returned builder
 * keeps a runtime pointer and the token source; each call starts a coroutine that obtains a
 * refreshed token and gives it to a new DriveSearchAdapter. A source without a cloud account, or a
 * failed refresh, yields an error text and no adapter.
 */
#include "commands/cloud_search/adapter_builder.hpp"

#include "cloud/drive/providers.hpp"
#include "commands/cloud_search/search_adapters.hpp"

namespace quillmoor::commands::cloud_search {

namespace {

using search::cloud_search::CloudSearchAdapter;
using Built = std::expected<std::unique_ptr<CloudSearchAdapter>, std::string>;

asio::awaitable<Built> build_cloud_adapter(support::Runtime* runtime, cloud::accounts::TokenSource tokens,
                                           models::source::Source source) {
    const auto* cloud = source.cloud();
    if (!cloud) co_return std::unexpected(std::string("The source is not a cloud account"));
    auto refreshing = cloud::accounts::get_refreshed_token(*runtime, cloud->account_id, cloud->provider, tokens);
    auto token = co_await std::move(refreshing);
    if (!token) co_return std::unexpected(std::move(token.error()));
    co_return std::make_unique<DriveSearchAdapter>(cloud::drive::provider_for(cloud->provider), std::move(*token));
}

} // namespace

search::cloud_search::CloudAdapterBuilder cloud_adapter_builder(support::Runtime& runtime,
                                                                cloud::accounts::TokenSource tokens) {
    return [runtime = &runtime, tokens = std::move(tokens)](models::source::Source source) {
        // The tokens are copied, not moved, so the builder can be called again for the next
        // source.
        return build_cloud_adapter(runtime, tokens, std::move(source));
    };
}

} // namespace quillmoor::commands::cloud_search
