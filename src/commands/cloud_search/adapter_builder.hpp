#pragma once

// How the content search and the assistant server make the provider search
// of one cloud source: its access token, refreshed and stored back when it
// is about to expire, in the adapter of its provider.

#include "cloud/accounts/authenticated.hpp"
#include "search/cloud_search/cloud_search_adapter.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::commands::cloud_search {

// The runtime must outlive every search the builder starts.
search::cloud_search::CloudAdapterBuilder cloud_adapter_builder(support::Runtime& runtime,
                                                                cloud::accounts::TokenSource tokens = {});

} // namespace quillmoor::commands::cloud_search
